#include "recording/RecordEngine.h"

#include "recording/ExclusiveFileOutputStream.h"
#include "recording/SpoolSidecar.h"
#include "recording/TakeExporter.h"
#include "recording/TakeRecovery.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
constexpr int workerChunkFrames = 4096;
constexpr size_t streamBufferBytes = 32768;
constexpr int tempFilePermissions = 0600;
constexpr int stateFilePermissions = 0644;
constexpr int frameBytes = 2 * (int) sizeof (float);
constexpr int diFrameBytes = (int) sizeof (float);
/** Share of a save's progress that the Ogg file takes when a DI file follows; Vorbis is the slow part. */
constexpr double oggShareWithDi = 0.85;

juce::String takeStamp (const juce::Time& time)
{
    return time.formatted ("%Y-%m-%d_%H-%M-%S");
}

juce::File takesFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Quorle Bass Strip");
}

bool ensureFolder (const juce::File& folder)
{
    return folder.isDirectory() || (folder.createDirectory().wasOk() && folder.isDirectory());
}
} // namespace

RecordEngine::RecordEngine (int ringCapacityFrames)
    : juce::Thread ("Quorle Ogg Recorder"),
      fifo (ringCapacityFrames),
      fifoBuffer (3, ringCapacityFrames)
{
    fifoBuffer.clear();
}

RecordEngine::~RecordEngine()
{
    abandonRecovery();
    stopRecording();
}

//==============================================================================
bool RecordEngine::startRecording (double newSampleRate, const juce::MemoryBlock& stateAtStart)
{
    if (recording.load())
    {
        startFailure = "A take is already running";
        return false;
    }

    if (unavailableReason.isNotEmpty())
    {
        startFailure = unavailableReason;
        return false;
    }

    if (busy.load())
    {
        startFailure = job == Job::recovery ? "Still recovering an earlier take" : "Still saving the last take";
        return false;
    }

    // The worker has published its outcome and is on its way out; let it go before reusing it.
    waitForThreadToExit (-1);

    {
        const juce::ScopedLock sl (outcomeLock);
        lastError.clear();
        outcome = {};
        takeProblem = {};
    }

    startFailure.clear();
    overflowed = false;
    tempWriteFailed = false;
    rateChangedTo = 0.0;
    recordedSamples = 0;
    keptFrames = 0;
    saveProgress = 0.0f;
    peakLevel = 0.0f;
    sampleRate = newSampleRate;
    job = Job::take;

    // A push that read the flag before it was cleared may still be running; the ring is reset only
    // once nobody can be writing into it.
    while (pushesInFlight.load() != 0)
        juce::Thread::sleep (1);

    fifo.reset();

    startTime = juce::Time::getCurrentTime();

    if (! openTakeFiles ("QuorleBassStrip_" + takeStamp (startTime), stateAtStart))
    {
        discardTakeFiles();
        startFailure = getLastError();
        return false;
    }

    busy = true;
    recording = true;

    if (! startThread())
    {
        recording = false;
        busy = false;
        discardTakeFiles();
        setError ("Could not start recording thread");
        startFailure = getLastError();
        return false;
    }

    takeOpen = true;
    return true;
}

void RecordEngine::setUnavailableReason (const juce::String& reason)
{
    unavailableReason = reason;
}

bool RecordEngine::openTakeFiles (const juce::String& prefix, const juce::MemoryBlock& stateAtStart)
{
    tempFile = diTempFile = diFile = stateFile = juce::File();
    takeHasDi = diTakeEnabled;

    const auto folder = takesFolder();

    if (! ensureFolder (folder))
    {
        setError ("Could not create Music/Quorle Bass Strip");
        return false;
    }

    outputFile = folder.getNonexistentChildFile (prefix, ".ogg", false);
    const auto takeName = outputFile.getFileNameWithoutExtension();

    // The temporary folder is shared with other users: no name there may be a link planted in it.
    const auto tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    tempStream = ExclusiveFileOutputStream::createWithFreeName (tempFolder, prefix, ".raw", tempFilePermissions,
                                                                streamBufferBytes);

    if (tempStream == nullptr)
    {
        setError ("Could not create temporary recording file");
        return false;
    }

    tempFile = tempStream->getFile();

    SpoolSidecar sidecar;
    sidecar.sampleRateHz = sampleRate.load();
    sidecar.startTime = startTime;

    if (! sidecar.write (SpoolSidecar::fileFor (tempFile)))
    {
        setError ("Could not create temporary recording file");
        return false;
    }

    if (! takeHasDi)
        return true;

    const auto diFolder = folder.getChildFile ("DI");

    if (! ensureFolder (diFolder))
    {
        setError ("Could not create Music/Quorle Bass Strip/DI");
        return false;
    }

    diFile = diFolder.getNonexistentChildFile (takeName + "_DI", ".flac", false);

    if (stateAtStart.getSize() > 0)
    {
        const auto candidate = diFolder.getNonexistentChildFile (takeName, ".qbsstate", false);
        auto stateStream = ExclusiveFileOutputStream::create (candidate, stateFilePermissions, streamBufferBytes);

        if (stateStream == nullptr)
        {
            setError ("Could not create take state file");
            return false;
        }

        stateFile = candidate;

        if (! stateStream->write (stateAtStart.getData(), stateAtStart.getSize()) || ! stateStream->close())
        {
            setError ("Could not write take state file");
            return false;
        }
    }

    diTempStream =
        ExclusiveFileOutputStream::create (tempFolder.getChildFile (tempFile.getFileNameWithoutExtension() + "_DI.raw"),
                                           tempFilePermissions, streamBufferBytes);

    if (diTempStream == nullptr)
    {
        setError ("Could not create temporary DI recording file");
        return false;
    }

    diTempFile = diTempStream->getFile();

    sidecar.content = SpoolSidecar::Content::di;
    sidecar.numChannels = 1;
    sidecar.stateFileName = stateFile.getFileName();

    if (! sidecar.write (SpoolSidecar::fileFor (diTempFile)))
    {
        setError ("Could not create temporary DI recording file");
        return false;
    }

    return true;
}

void RecordEngine::discardTakeFiles()
{
    tempStream.reset();
    diTempStream.reset();

    for (const auto& spool : { tempFile, diTempFile })
    {
        if (spool != juce::File())
        {
            spool.deleteFile();
            SpoolSidecar::fileFor (spool).deleteFile();
        }
    }

    if (stateFile != juce::File())
        stateFile.deleteFile();
}

void RecordEngine::requestStop() noexcept
{
    recording = false;
}

void RecordEngine::stopRecording()
{
    recording = false;
    waitForThreadToExit (-1);
    takeOpen = false;
}

void RecordEngine::abandonRecovery() noexcept
{
    if (isRecovering())
        signalThreadShouldExit();
}

void RecordEngine::endTakeIfRateChanges (double newSampleRate) noexcept
{
    if (recording.load() && newSampleRate != sampleRate.load())
    {
        rateChangedTo = newSampleRate;
        recording = false;
    }
}

bool RecordEngine::recoverUnfinishedTakes (double fallbackSampleRate)
{
    if (recording.load() || busy.load())
        return false;

    waitForThreadToExit (-1);

    {
        const juce::ScopedLock sl (outcomeLock);
        lastError.clear();
        outcome = {};
    }

    job = Job::recovery;
    fallbackRateHz = fallbackSampleRate;
    saveProgress = 0.0f;
    busy = true;

    if (! startThread())
    {
        busy = false;
        return false;
    }

    return true;
}

//==============================================================================
void RecordEngine::pushBlock (const juce::AudioBuffer<float>& buffer, const float* diSamples) noexcept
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

        const float* sources[] = { buffer.getReadPointer (0), buffer.getReadPointer (juce::jmin (1, numChannels - 1)),
                                   diSamples };

        for (int ch = 0; ch < 3; ++ch)
        {
            auto* ring = fifoBuffer.getWritePointer (ch);

            if (sources[ch] == nullptr)
            {
                juce::FloatVectorOperations::clear (ring + start1, size1);
                juce::FloatVectorOperations::clear (ring + start2, size2);
                continue;
            }

            if (size1 > 0)
                juce::FloatVectorOperations::copy (ring + start1, sources[ch], size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (ring + start2, sources[ch] + size1, size2);
        }

        fifo.finishedWrite (stored);
        recordedSamples += stored;
    }

    --pushesInFlight;
}

void RecordEngine::run()
{
    if (job == Job::recovery)
    {
        recoverTakes();
    }
    else
    {
        drainRing();
        saveTake();
    }

    finishJob();
}

void RecordEngine::drainRing()
{
    juce::HeapBlock<float> interleaved ((size_t) workerChunkFrames * 2, true);
    juce::HeapBlock<float> di ((size_t) workerChunkFrames, true);

    // Written to the disk about once a second, so a power loss costs at most that much of the take.
    const auto syncIntervalFrames = (int64_t) juce::jmax (4096.0, sampleRate.load());
    int64_t framesSinceSync = 0;

    for (;;)
    {
        // Order matters: the flag, then the pushes in flight, then the ring. A push that saw the
        // flag set is either still counted or has already published its frames.
        if (! recording.load() && pushesInFlight.load() <= 0 && fifo.getNumReady() == 0)
        {
            if (tempStream != nullptr && ! tempStream->close())
                noteWriteFailure (*tempStream, 2);

            if (diTempStream != nullptr && ! diTempStream->close())
                noteWriteFailure (*diTempStream, 1);

            tempStream.reset();
            diTempStream.reset();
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
        const float* raw = fifoBuffer.getReadPointer (2);
        auto* out = interleaved.get();
        auto* diOut = di.get();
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

                *diOut++ = std::isfinite (raw[i]) ? raw[i] : 0.0f;
            }
        };

        interleaveRegion (start1, size1);
        interleaveRegion (start2, size2);
        peakLevel = peak;

        if (foundNonFinite)
            overflowed = true;

        const auto moved = size1 + size2;

        if (tempStream != nullptr && ! tempStream->write (interleaved.get(), (size_t) moved * frameBytes))
            noteWriteFailure (*tempStream, 2);

        if (diTempStream != nullptr && ! diTempStream->write (di.get(), (size_t) moved * diFrameBytes))
            noteWriteFailure (*diTempStream, 1);

        fifo.finishedRead (moved);

        if ((framesSinceSync += moved) >= syncIntervalFrames)
        {
            framesSinceSync = 0;

            for (auto* stream : { tempStream.get(), diTempStream.get() })
                if (stream != nullptr)
                    stream->flush();
        }
    }
}

void RecordEngine::saveTake()
{
    juce::String error;

    if (tempWriteFailed.load())
        error = "Could not write temporary audio";

    const auto hasFrames = recordedSamples.load() > 0;
    const auto rateHz = sampleRate.load();
    const auto hasDi = takeHasDi.load();
    Outcome result;
    result.endedByRateChange = rateChangedTo.load() > 0.0;
    result.endedAtRateHz = rateChangedTo.load();

    const auto oggShare = hasDi ? oggShareWithDi : 1.0;
    const auto spoolBytes = [] (const juce::File& spool) { return spool.existsAsFile() ? spool.getSize() : 0; };

    // The Ogg file from the processed spool.
    auto oggDone = false;

    if (! tempFile.existsAsFile())
    {
        // The raw file vanished under the take (a cleaner in the temporary folder): no Ogg file can
        // be made, and that must not pass for success.
        if (hasFrames && error.isEmpty())
            error = "Could not read temporary audio";
    }
    else if (hasFrames && error.isEmpty())
    {
        oggDone = TakeExporter::writeNormalisedOgg (
            tempFile, tempFile.getSize(), rateHz, peakLevel, outputFile,
            [this, oggShare] (double fraction)
            {
                saveProgress = (float) (fraction * oggShare);
                return true;
            },
            error);
    }

    if (tempFile.existsAsFile())
    {
        if (hasFrames && ! oggDone && tempFile.getSize() > 0)
        {
            error << describeKept (tempFile, 2);
        }
        else
        {
            tempFile.deleteFile();
            SpoolSidecar::fileFor (tempFile).deleteFile();
        }
    }
    else
    {
        SpoolSidecar::fileFor (tempFile).deleteFile();
    }

    if (oggDone)
        result.files.add (outputFile);

    // The DI file from the raw-input spool, whatever became of the Ogg file.
    auto diDone = ! hasDi;

    if (hasDi)
    {
        juce::String diError;
        const auto diBytes = spoolBytes (diTempFile);

        if (! hasFrames)
            diDone = true;
        else if (tempWriteFailed.load())
            diError = "Could not write temporary audio";
        else if (! diTempFile.existsAsFile())
            diError = "Could not read temporary DI audio";
        else
            diDone = TakeExporter::writeDiFlac (
                diTempFile, diBytes, rateHz, diFile,
                [this, oggShare] (double fraction)
                {
                    saveProgress = (float) (oggShare + fraction * (1.0 - oggShare));
                    return true;
                },
                diError);

        if (hasFrames && ! diDone && diTempFile.existsAsFile() && diTempFile.getSize() > 0)
        {
            diError << describeKept (diTempFile, 1);
        }
        else
        {
            diTempFile.deleteFile();
            SpoolSidecar::fileFor (diTempFile).deleteFile();
        }

        if (diDone && hasFrames)
            result.files.add (diFile);

        if (diError.isNotEmpty() && diError != error)
            error = error.isEmpty() ? "DI: " + diError : error + "\nDI: " + diError;
    }

    // The state file belongs to the DI: it goes with a take that had no audio, and stays otherwise.
    if (stateFile != juce::File())
    {
        if (! hasFrames)
            stateFile.deleteFile();
        else if (stateFile.existsAsFile())
            result.files.add (stateFile);
    }

    result.isSaved = hasFrames && oggDone && diDone && error.isEmpty();

    const juce::ScopedLock sl (outcomeLock);
    lastError = error;
    outcome = result;
}

void RecordEngine::recoverTakes()
{
    const auto recovered =
        TakeRecovery::run (juce::File::getSpecialLocation (juce::File::tempDirectory), takesFolder(), fallbackRateHz,
                           [this] (double fraction)
                           {
                               saveProgress = (float) fraction;
                               return ! threadShouldExit();
                           });

    Outcome result;
    result.isRecovery = true;
    result.files = recovered.savedFiles;
    result.numRecoveredTakes = recovered.numTakes;
    result.setAside = recovered.setAside;
    result.isSaved = recovered.errors.isEmpty();

    const juce::ScopedLock sl (outcomeLock);
    lastError = recovered.errors.joinIntoString ("\n");
    outcome = result;
}

void RecordEngine::finishJob()
{
    saveProgress = 1.0f;
    ++outcomeCount;
    busy = false;
}

//==============================================================================
RecordEngine::Outcome RecordEngine::getOutcome() const
{
    const juce::ScopedLock sl (outcomeLock);
    return outcome;
}

juce::String RecordEngine::getLastError() const
{
    const juce::ScopedLock sl (outcomeLock);
    return lastError;
}

void RecordEngine::setError (const juce::String& text)
{
    const juce::ScopedLock sl (outcomeLock);
    lastError = text;
}

juce::String RecordEngine::describeKept (const juce::File& kept, int numChannels) const
{
    return "; take kept at " + kept.getFullPathName() + " ("
         + SpoolSidecar::describeLayout (numChannels, sampleRate.load()) + ")";
}

void RecordEngine::noteWriteFailure (const ExclusiveFileOutputStream& stream, int numChannels)
{
    if (tempWriteFailed.load())
        return;

    // What the file holds is what the take keeps; the buffered rest is lost with the failed write.
    keptFrames = stream.getFile().getSize() / (numChannels * (int64_t) sizeof (float));

    const auto code = stream.getFailureCode();
    const auto isFull = code == ENOSPC || code == EDQUOT || code == EFBIG;
    const auto text = juce::String (isFull ? "The disk is full" : "The disk refused audio") + " ("
                    + juce::String (std::strerror (code)) + "): the take is kept so far at "
                    + stream.getFile().getFullPathName() + " ("
                    + SpoolSidecar::describeLayout (numChannels, sampleRate.load()) + ")";

    {
        const juce::ScopedLock sl (outcomeLock);
        takeProblem = TakeProblem { text, stream.getFile() };
    }

    tempWriteFailed = true;
}

RecordEngine::TakeProblem RecordEngine::getTakeProblem() const
{
    const juce::ScopedLock sl (outcomeLock);
    return takeProblem;
}
