#include "recording/TakeExporter.h"

#include "recording/ExclusiveFileOutputStream.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <utility>

namespace
{
constexpr int chunkFrames = 4096;
constexpr size_t streamBufferBytes = 32768;
constexpr int exportFilePermissions = 0644;

/** Lets a writer own a stream that the export still checks after the writer has gone. */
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

/** Reads a spool in whole chunks up to a byte limit; a short last read is reported as it is. */
class SpoolReader
{
public:
    SpoolReader (const juce::File& spool, juce::int64 numBytes)
        : input (spool),
          remaining (numBytes)
    {
    }

    bool opened() const { return ! input.failedToOpen(); }

    /** Bytes read into destination (at most maxBytes): 0 at the end, negative on a read error. */
    int read (void* destination, int maxBytes)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) maxBytes, remaining);

        if (wanted <= 0)
            return 0;

        const auto got = input.read (destination, wanted);

        if (got > 0)
            remaining -= got;

        return got;
    }

private:
    juce::FileInputStream input;
    juce::int64 remaining;
};

int qualityIndexFor (juce::AudioFormat& format, const juce::String& wanted, int fallback)
{
    const auto options = format.getQualityOptions();
    auto index = fallback;

    for (int i = 0; i < options.size(); ++i)
    {
        if (options[i].contains (wanted))
        {
            index = i;
            break;
        }
    }

    return juce::jlimit (0, juce::jmax (0, options.size() - 1), index);
}

/** Reports how far a pass has come; false when the pass is to be abandoned. */
bool report (const TakeExporter::Progress& progress, juce::int64 done, juce::int64 total)
{
    return progress == nullptr || total <= 0 || progress ((double) done / (double) total);
}

/** What the encoders get for a sample the spool holds: silence for NaN and infinities. */
float finiteOrSilence (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
}

/** Reads the spool chunk by chunk into buffer (room for chunkFrames frames) and hands each chunk's
    frame count to writeFrames; false at a read error, a partial frame, a failed write or when
    progress abandons the pass. */
template <typename WriteFrames>
bool streamFrames (SpoolReader& input, void* buffer, int frameBytes, juce::int64 numBytes,
                   const TakeExporter::Progress& progress, WriteFrames&& writeFrames)
{
    juce::int64 done = 0;

    for (;;)
    {
        const auto bytesRead = input.read (buffer, chunkFrames * frameBytes);

        if (bytesRead == 0)
            return true;

        if (bytesRead < 0 || bytesRead % frameBytes != 0 || ! writeFrames (bytesRead / frameBytes))
            return false;

        done += bytesRead;

        if (! report (progress, done, numBytes))
            return false;
    }
}

/** Ends an export: the writer goes first, then the file is closed. False, with error set to failure
    and the file deleted, when the encoding or the close failed. */
bool finishExport (std::unique_ptr<juce::AudioFormatWriter> writer, std::unique_ptr<ExclusiveFileOutputStream> stream,
                   bool encoded, const juce::File& file, const char* failure, juce::String& error)
{
    // The writer ignores failed writes to its stream, so the stream itself tells whether every
    // byte of the file reached the disk.
    writer.reset();
    encoded = stream->close() && encoded;
    stream.reset();

    if (! encoded)
    {
        error = failure;
        file.deleteFile();
        return false;
    }

    return true;
}
} // namespace

float TakeExporter::targetPeak() noexcept
{
    return juce::Decibels::decibelsToGain (-1.0f);
}

float TakeExporter::normalisationGain (float peakLinear) noexcept
{
    if (! (peakLinear > 0.0f) || ! std::isfinite (peakLinear))
        return 1.0f;

    return juce::jmin (targetPeak() / peakLinear, maxGainLinear);
}

int TakeExporter::toInt24 (float sample) noexcept
{
    constexpr double scale = 8388608.0; // 2^23
    const auto code = std::lround (juce::jlimit (-1.0, 1.0, (double) sample) * scale);
    return (int) juce::jlimit (-8388608L, 8388607L, code);
}

//==============================================================================
bool TakeExporter::measurePeak (const juce::File& spool, juce::int64 numBytes, float& peakLinear,
                                const Progress& progress)
{
    SpoolReader reader (spool, numBytes);

    if (! reader.opened())
        return false;

    juce::HeapBlock<float> samples ((size_t) chunkFrames * 2);
    auto peak = 0.0f;
    juce::int64 done = 0;

    for (;;)
    {
        const auto bytesRead = reader.read (samples.get(), chunkFrames * 2 * (int) sizeof (float));

        if (bytesRead < 0)
            return false;

        if (bytesRead == 0)
            break;

        for (int i = 0; i < bytesRead / (int) sizeof (float); ++i)
            peak = juce::jmax (peak, std::abs (finiteOrSilence (samples[i])));

        if (! report (progress, done += bytesRead, numBytes))
            return false;
    }

    peakLinear = peak;
    return true;
}

bool TakeExporter::writeNormalisedOgg (const juce::File& spool, juce::int64 numBytes, double sampleRateHz,
                                       float peakLinear, const juce::File& oggFile, const Progress& progress,
                                       juce::String& error)
{
    constexpr int frameBytes = 2 * (int) sizeof (float);
    SpoolReader input (spool, numBytes);

    if (! input.opened())
    {
        error = "Could not read temporary audio";
        return false;
    }

    // Created exclusively, so a file that appeared under this name since the start is never
    // appended to or replaced.
    auto oggStream = ExclusiveFileOutputStream::create (oggFile, exportFilePermissions, streamBufferBytes);

    if (oggStream == nullptr)
    {
        error = "Could not create Ogg file";
        return false;
    }

    juce::OggVorbisAudioFormat format;
    auto writerStream = std::make_unique<BorrowedOutputStream> (*oggStream);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (writerStream.get(), sampleRateHz, 2, 16, {}, qualityIndexFor (format, "192", 3)));

    if (writer == nullptr)
    {
        error = "Could not initialise Ogg Vorbis encoder";
        oggStream.reset();
        oggFile.deleteFile();
        return false;
    }

    writerStream.release(); // the writer owns it now

    const auto gain = normalisationGain (peakLinear);
    juce::AudioBuffer<float> chunk (2, chunkFrames);
    juce::HeapBlock<float> interleaved ((size_t) chunkFrames * 2);
    const float* channels[] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };

    const auto writeFrames = [&] (int numFrames)
    {
        auto* left = chunk.getWritePointer (0);
        auto* right = chunk.getWritePointer (1);

        for (int i = 0; i < numFrames; ++i)
        {
            left[i] = gain * finiteOrSilence (interleaved[2 * i]);
            right[i] = gain * finiteOrSilence (interleaved[2 * i + 1]);
        }

        return writer->writeFromFloatArrays (channels, 2, numFrames);
    };

    const auto encoded = streamFrames (input, interleaved.get(), frameBytes, numBytes, progress, writeFrames);

    return finishExport (std::move (writer), std::move (oggStream), encoded, oggFile, "Could not encode normalized Ogg",
                         error);
}

bool TakeExporter::writeDiFlac (const juce::File& spool, juce::int64 numBytes, double sampleRateHz,
                                const juce::File& flacFile, const Progress& progress, juce::String& error)
{
    constexpr int frameBytes = (int) sizeof (float);
    SpoolReader input (spool, numBytes);

    if (! input.opened())
    {
        error = "Could not read temporary DI audio";
        return false;
    }

    auto flacStream = ExclusiveFileOutputStream::create (flacFile, exportFilePermissions, streamBufferBytes);

    if (flacStream == nullptr)
    {
        error = "Could not create DI FLAC file";
        return false;
    }

    juce::FlacAudioFormat format;
    auto writerStream = std::make_unique<BorrowedOutputStream> (*flacStream);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (writerStream.get(), sampleRateHz, 1, 24, {}, 5));

    if (writer == nullptr)
    {
        error = "Could not initialise FLAC encoder";
        flacStream.reset();
        flacFile.deleteFile();
        return false;
    }

    writerStream.release(); // the writer owns it now

    // The writer takes 32-bit codes and keeps their top 24 bits; the rounding here makes every
    // sample that is a whole number of 24-bit steps come back bit for bit.
    juce::HeapBlock<float> samples ((size_t) chunkFrames);
    juce::HeapBlock<int> codes ((size_t) chunkFrames);
    const int* channels[] = { codes.get(), nullptr };

    const auto writeFrames = [&] (int numFrames)
    {
        for (int i = 0; i < numFrames; ++i)
            codes[i] = (int) ((juce::uint32) toInt24 (finiteOrSilence (samples[i])) << 8);

        return writer->write (channels, numFrames);
    };

    const auto encoded = streamFrames (input, samples.get(), frameBytes, numBytes, progress, writeFrames);

    return finishExport (std::move (writer), std::move (flacStream), encoded, flacFile, "Could not encode DI FLAC",
                         error);
}
