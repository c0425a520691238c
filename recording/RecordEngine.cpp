#include "recording/RecordEngine.h"

#include "recording/ExclusiveFileOutputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr int workerChunkFrames = 4096;
constexpr size_t streamBufferBytes = 32768;
constexpr int frameBytes = 2 * (int) sizeof (float);
constexpr int tempFilePermissions = 0600;
constexpr int oggFilePermissions = 0644;

/** Lets the Ogg writer own a stream that the export still checks after the writer has gone. */
class BorrowedOutputStream : public juce::OutputStream
{
public:
    explicit BorrowedOutputStream (juce::OutputStream& targetStream)
        : target (targetStream)
    {
    }

    void flush() override { target.flush(); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return target.setPosition (newPosition); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};

juce::String takeStamp()
{
    return juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
}
} // namespace

RecordEngine::RecordEngine (int ringCapacityFrames)
    : juce::Thread ("Quorle Ogg Recorder"),
      fifo (ringCapacityFrames),
      fifoBuffer (2, ringCapacityFrames)
{
    fifoBuffer.clear();
}

RecordEngine::~RecordEngine()
{
    stopRecording();
}

//==============================================================================
bool RecordEngine::startRecording (double newSampleRate)
{
    if (recording.load() || isThreadRunning())
        return false;

    if (unavailableReason.isNotEmpty())
    {
        lastError = unavailableReason;
        return false;
    }

    lastError.clear();
    overflowed = false;
    tempWriteFailed = false;
    recordedSamples = 0;
    peakLevel = 0.0f;
    sampleRate = newSampleRate;

    // A push that read the flag before it was cleared may still be running; the ring is reset only
    // once nobody can be writing into it.
    while (pushesInFlight.load() != 0)
        juce::Thread::sleep (1);

    fifo.reset();

    const auto folder =
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Quorle Bass Strip");

    if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
    {
        lastError = "Could not create Music/Quorle Bass Strip";
        return false;
    }

    const auto prefix = "QuorleBassStrip_" + takeStamp();
    outputFile = folder.getNonexistentChildFile (prefix, ".ogg", false);

    // The temporary folder is shared with other users: the name must not be a link planted there.
    tempStream =
        ExclusiveFileOutputStream::createWithFreeName (juce::File::getSpecialLocation (juce::File::tempDirectory),
                                                       prefix, ".raw", tempFilePermissions, streamBufferBytes);

    if (tempStream == nullptr)
    {
        lastError = "Could not create temporary recording file";
        return false;
    }

    tempFile = tempStream->getFile();

    recording = true;

    if (! startThread())
    {
        recording = false;
        tempStream.reset();
        tempFile.deleteFile();
        lastError = "Could not start recording thread";
        return false;
    }

    takeOpen = true;
    return true;
}

void RecordEngine::setUnavailableReason (const juce::String& reason)
{
    unavailableReason = reason;
}

void RecordEngine::stopRecording()
{
    recording = false;
    waitForThreadToExit (-1);
    tempStream.reset();

    if (! takeOpen)
        return;

    takeOpen = false;

    if (tempWriteFailed.load())
        lastError = "Could not write temporary audio";

    const auto hasFrames = recordedSamples.load() > 0;

    if (! tempFile.existsAsFile())
    {
        // The raw file vanished under the take (a cleaner in the temporary folder): no Ogg file can
        // be made, and that must not pass for success.
        if (hasFrames && lastError.isEmpty())
            lastError = "Could not read temporary audio";

        return;
    }

    const auto exported = hasFrames && lastError.isEmpty() && exportNormalisedOgg();

    if (hasFrames && ! exported && tempFile.getSize() > 0)
        lastError << describeKeptTake();
    else
        tempFile.deleteFile();
}

//==============================================================================
void RecordEngine::pushBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    // The counter is raised before the flag is read, so a stop that clears the flag can wait for
    // every push that saw it set.
    ++pushesInFlight;

    const auto numFrames = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (recording.load() && numFrames > 0 && numChannels > 0)
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (numFrames, start1, size1, start2, size2);
        const auto stored = size1 + size2;

        if (stored < numFrames)
            overflowed = true;

        const float* sources[] = { buffer.getReadPointer (0), buffer.getReadPointer (juce::jmin (1, numChannels - 1)) };

        for (int ch = 0; ch < 2; ++ch)
        {
            if (size1 > 0)
                juce::FloatVectorOperations::copy (fifoBuffer.getWritePointer (ch, start1), sources[ch], size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (fifoBuffer.getWritePointer (ch, start2), sources[ch] + size1, size2);
        }

        fifo.finishedWrite (stored);
        recordedSamples += stored;
    }

    --pushesInFlight;
}

void RecordEngine::run()
{
    juce::HeapBlock<float> interleaved ((size_t) workerChunkFrames * 2, true);

    for (;;)
    {
        // Order matters: the flag, then the pushes in flight, then the ring. A push that saw the
        // flag set is either still counted or has already published its frames.
        if (! recording.load() && pushesInFlight.load() <= 0 && fifo.getNumReady() == 0)
        {
            if (tempStream != nullptr && ! tempStream->close())
            {
                tempWriteFailed = true;
                overflowed = true;
            }

            tempStream.reset();
            return;
        }

        const auto numFrames = juce::jmin (fifo.getNumReady(), workerChunkFrames);

        if (numFrames <= 0)
        {
            juce::Thread::sleep (5);
            continue;
        }

        int start1, size1, start2, size2;
        fifo.prepareToRead (numFrames, start1, size1, start2, size2);

        const float* left = fifoBuffer.getReadPointer (0);
        const float* right = fifoBuffer.getReadPointer (1);
        auto* out = interleaved.get();
        auto peak = peakLevel;
        auto foundNonFinite = false;

        const auto interleaveRegion = [&] (int start, int size)
        {
            for (int i = start; i < start + size; ++i)
            {
                for (const auto x : { left[i], right[i] })
                {
                    const auto isFinite = std::isfinite (x);
                    foundNonFinite = foundNonFinite || ! isFinite;
                    peak = isFinite ? juce::jmax (peak, std::abs (x)) : peak;
                    *out++ = isFinite ? x : 0.0f;
                }
            }
        };

        interleaveRegion (start1, size1);
        interleaveRegion (start2, size2);
        peakLevel = peak;

        if (foundNonFinite)
            overflowed = true;

        if (tempStream != nullptr && ! tempStream->write (interleaved.get(), (size_t) (size1 + size2) * frameBytes))
        {
            tempWriteFailed = true;
            overflowed = true;
        }

        fifo.finishedRead (size1 + size2);
    }
}

//==============================================================================
bool RecordEngine::exportNormalisedOgg()
{
    juce::FileInputStream input (tempFile);

    if (input.failedToOpen())
    {
        lastError = "Could not read temporary audio";
        return false;
    }

    // Created exclusively, so a file that appeared under this name since the start is never
    // appended to or replaced.
    auto oggStream = ExclusiveFileOutputStream::create (outputFile, oggFilePermissions, streamBufferBytes);

    if (oggStream == nullptr)
    {
        lastError = "Could not create Ogg file";
        return false;
    }

    juce::OggVorbisAudioFormat format;
    const auto options = format.getQualityOptions();
    auto qualityIndex = 3;

    for (int i = 0; i < options.size(); ++i)
    {
        if (options[i].contains ("192"))
        {
            qualityIndex = i;
            break;
        }
    }

    qualityIndex = juce::jmin (qualityIndex, options.size() - 1);

    auto writerStream = std::make_unique<BorrowedOutputStream> (*oggStream);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (writerStream.get(), sampleRate, 2, 16, {}, qualityIndex));

    if (writer == nullptr)
    {
        lastError = "Could not initialise Ogg Vorbis encoder";
        oggStream.reset();
        outputFile.deleteFile();
        return false;
    }

    writerStream.release(); // the writer owns it now

    const auto target = juce::Decibels::decibelsToGain (-1.0f);
    const auto gain = peakLevel > 0.0f ? target / peakLevel : 1.0f;

    juce::AudioBuffer<float> chunk (2, workerChunkFrames);
    juce::HeapBlock<float> interleaved ((size_t) workerChunkFrames * 2);
    const float* channels[] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };
    auto encoded = true;

    for (;;)
    {
        const auto bytesRead = input.read (interleaved.get(), workerChunkFrames * frameBytes);

        if (bytesRead == 0)
            break;

        if (bytesRead < 0 || bytesRead % frameBytes != 0)
        {
            encoded = false;
            break;
        }

        const auto numFrames = bytesRead / frameBytes;
        auto* left = chunk.getWritePointer (0);
        auto* right = chunk.getWritePointer (1);

        for (int i = 0; i < numFrames; ++i)
        {
            left[i] = gain * interleaved[2 * i];
            right[i] = gain * interleaved[2 * i + 1];
        }

        if (! writer->writeFromFloatArrays (channels, 2, numFrames))
        {
            encoded = false;
            break;
        }
    }

    // The writer ignores failed writes to its stream, so the stream itself tells whether every
    // byte of the Ogg file reached the disk.
    writer.reset();
    encoded = oggStream->close() && encoded;
    oggStream.reset();

    if (! encoded)
    {
        lastError = "Could not encode normalized Ogg";
        outputFile.deleteFile();
        return false;
    }

    return true;
}

juce::String RecordEngine::describeKeptTake() const
{
    const auto rateText =
        sampleRate == std::floor (sampleRate) ? juce::String ((juce::int64) sampleRate) : juce::String (sampleRate, 3);

    return "; take kept at " + tempFile.getFullPathName() + " (32-bit float stereo, " + rateText + " Hz)";
}
