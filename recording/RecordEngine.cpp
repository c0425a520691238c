/*
 * Runs one background job at a time, a take or a recovery of unfinished takes, on the spooler's
 * worker thread. Starting a take resets the shared state, creates the files, opens the tap and
 * launches the worker; closing the tap is what ends the capture, and the worker then goes on to
 * save. The worker publishes its result under outcomeLock and clears busy last, while atomics
 * carry progress and flags between threads. A new job must therefore find busy false and wait for
 * the old worker to exit before it resets anything that worker used.
 */
#include "recording/RecordEngine.h"

#include "recording/ExclusiveFileOutputStream.h"
#include "recording/SpoolSidecar.h"
#include "recording/TakeExporter.h"
#include "recording/TakeRecovery.h"

namespace
{
constexpr size_t streamBufferBytes = 32768;
constexpr int stateFilePermissions = 0644;
/** Share of a save's progress that the Ogg file takes when a DI file follows; Vorbis is the slow part. */
constexpr double oggShareWithDi = 0.85;

// The digits and separators here must match stateFileNamePattern in SpoolSidecar.cpp; with another
// layout, reading a sidecar would drop the name of the take's state file. A start at 7:05:09 ends
// in "_07-05-09".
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
    : tap (ringCapacityFrames)
{
}

RecordEngine::~RecordEngine()
{
    // Asks a running recovery to stop early; without this, the wait in stopRecording would last
    // until every unfinished take had been exported.
    abandonRecovery();
    stopRecording();
}

//==============================================================================
bool RecordEngine::startRecording (double newSampleRate, const juce::MemoryBlock& stateAtStart)
{
    if (tap.isOpen())
    {
        startFailure = "A take is already running";
        return false;
    }

    if (unavailableReason.isNotEmpty())
    {
        startFailure = unavailableReason;
        return false;
    }

    // The tap closes before the save begins, so a take that is still being saved passes the isOpen
    // test above and is caught only here.
    if (busy.load())
    {
        startFailure = job == Job::recovery ? "Still recovering an earlier take" : "Still saving the last take";
        return false;
    }

    // The worker has published its outcome and is on its way out; let it go before reusing it.
    spooler.waitForExit();

    {
        const juce::ScopedLock sl (outcomeLock);
        lastError.clear();
        outcome = {};
    }

    startFailure.clear();
    // Zero means no rate change: saveTake reports one only when this is above zero, so a value
    // left from the last take would mislabel this one.
    rateChangedTo = 0.0;
    saveProgress = 0.0f;
    sampleRate = newSampleRate;
    job = Job::take;
    spooler.reset (newSampleRate);
    tap.reset();

    if (! openTakeFiles (juce::Time::getCurrentTime(), stateAtStart))
    {
        discardTakeFiles();
        startFailure = getLastError();
        return false;
    }

    // Must be set before the launch. The worker clears it in finishJob, and setting it afterwards
    // could overwrite that and leave the recorder busy for good.
    busy = true;
    // Opened before the worker starts, because a closed, empty tap already counts as drained and
    // the take could look finished before it began.
    tap.open();

    if (! spooler.launch ([this] { runTake(); }))
    {
        tap.close();
        busy = false;
        discardTakeFiles();
        setError ("Could not start recording thread");
        startFailure = getLastError();
        return false;
    }

    return true;
}

void RecordEngine::setUnavailableReason (const juce::String& reason)
{
    unavailableReason = reason;
}

bool RecordEngine::openTakeFiles (const juce::Time& startTime, const juce::MemoryBlock& stateAtStart)
{
    // Forget the last take's files first. If a step below fails early, discardTakeFiles deletes
    // whatever stateFile names, which would otherwise be the previous take's state.
    diFile = stateFile = juce::File();
    takeHasDi = diTakeEnabled;

    const auto prefix = "QuorleBassStrip_" + takeStamp (startTime);
    const auto folder = takesFolder();

    if (! ensureFolder (folder))
    {
        setError ("Could not create Music/Quorle Bass Strip");
        return false;
    }

    outputFile = folder.getNonexistentChildFile (prefix, ".ogg", false);
    // Taken from the chosen file rather than from prefix, so the DI and state names follow any
    // number added to avoid a clash: if the plain .ogg name exists, the take becomes "..._2.ogg"
    // and its DI "..._2_DI.flac".
    const auto takeName = outputFile.getFileNameWithoutExtension();

    if (! spooler.openProcessed (juce::File::getSpecialLocation (juce::File::tempDirectory), prefix, startTime))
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

        // Set only once the file has been created, so a failed create never leads to deleting a
        // file that is not ours, yet before the write, so a partly written one is removed by
        // discardTakeFiles.
        stateFile = candidate;

        if (! stateStream->write (stateAtStart.getData(), stateAtStart.getSize()) || ! stateStream->close())
        {
            setError ("Could not write take state file");
            return false;
        }
    }

    if (! spooler.openDi (stateFile.getFileName()))
    {
        setError ("Could not create temporary DI recording file");
        return false;
    }

    return true;
}

void RecordEngine::discardTakeFiles()
{
    spooler.discard();

    if (stateFile != juce::File())
        stateFile.deleteFile();
}

void RecordEngine::requestStop() noexcept
{
    tap.close();
}

void RecordEngine::stopRecording()
{
    tap.close();
    spooler.waitForExit();
}

void RecordEngine::abandonRecovery() noexcept
{
    if (isRecovering())
        spooler.signalExit();
}

void RecordEngine::endTakeIfRateChanges (double newSampleRate) noexcept
{
    if (tap.isOpen() && newSampleRate != sampleRate.load())
    {
        // Stored before the tap closes: the close lets the worker move on to saveTake, which reads
        // this value to tell why the take ended.
        rateChangedTo = newSampleRate;
        tap.close();
    }
}

bool RecordEngine::recoverUnfinishedTakes (double fallbackSampleRate)
{
    if (tap.isOpen() || busy.load())
        return false;

    spooler.waitForExit();

    {
        const juce::ScopedLock sl (outcomeLock);
        lastError.clear();
        outcome = {};
    }

    // Set before busy, since isRecovering reads both; the other order could briefly report a
    // recovery as a take.
    job = Job::recovery;
    fallbackRateHz = fallbackSampleRate;
    saveProgress = 0.0f;
    busy = true;

    if (! spooler.launch (
            [this]
            {
                recoverTakes();
                finishJob();
            }))
    {
        busy = false;
        return false;
    }

    return true;
}

//==============================================================================
void RecordEngine::runTake()
{
    spooler.drain (tap);
    saveTake();
    finishJob();
}

void RecordEngine::saveTake()
{
    juce::String error;

    if (spooler.hasWriteFailed())
        error = "Could not write temporary audio";

    const auto tempFile = spooler.getProcessedFile();
    const auto diTempFile = spooler.getDiFile();
    // Read after the drain, with the tap closed, so the count is final for this take.
    const auto hasFrames = tap.getRecordedFrames() > 0;
    const auto rateHz = sampleRate.load();
    const auto hasDi = takeHasDi.load();
    Outcome result;
    result.endedByRateChange = rateChangedTo.load() > 0.0;
    result.endedAtRateHz = rateChangedTo.load();

    // With a DI, half of the Ogg export shows as 0.425 and half of the FLAC export as 0.85 + 0.5 *
    // 0.15 = 0.925; without one, the Ogg export fills the whole range.
    const auto oggShare = hasDi ? oggShareWithDi : 1.0;
    const auto spoolBytes = [] (const juce::File& spool) { return spool.existsAsFile() ? spool.getSize() : 0; };
    const auto describeKept = [this] (const juce::File& kept, int numChannels)
    { return "; take kept at " + spooler.describe (kept, numChannels); };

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
            tempFile, tempFile.getSize(), rateHz, spooler.getPeakLevel(), outputFile,
            [this, oggShare] (double fraction)
            {
                saveProgress = (float) (fraction * oggShare);
                // Always goes on: unlike a recovery, the save of a take is not cut short from
                // here.
                return true;
            },
            error);
    }

    if (tempFile.existsAsFile())
    {
        // The raw file survives only if it holds audio that did not reach an Ogg file. Otherwise
        // it goes together with its sidecar, as it does after a good export or an empty take.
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
        // With the raw file gone, the sidecar describes nothing.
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

        // An empty take has no DI to write, so this counts as done and the raw file is removed
        // below.
        if (! hasFrames)
            diDone = true;
        else if (spooler.hasWriteFailed())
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

        // The same text for both files is reported once; different texts are joined, with the DI's
        // on its own line.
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

    // A take without frames is not saved, even when error is empty.
    result.isSaved = hasFrames && oggDone && diDone && error.isEmpty();

    // Locked only now that the exports are over, so readers of the outcome never wait for a whole
    // save.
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
                               // Polled during the export; this is how the signalExit in
                               // abandonRecovery reaches a running recovery.
                               return ! spooler.shouldExit();
                           });

    Outcome result;
    result.isRecovery = true;
    result.files = recovered.savedFiles;
    result.numRecoveredTakes = recovered.numTakes;
    result.setAside = recovered.setAside;
    // Means that nothing failed, so it is also true when there was nothing to recover.
    result.isSaved = recovered.errors.isEmpty();

    const juce::ScopedLock sl (outcomeLock);
    lastError = recovered.errors.joinIntoString ("\n");
    outcome = result;
}

void RecordEngine::finishJob()
{
    saveProgress = 1.0f;
    ++outcomeCount;
    // Last, because it allows the next job to start: whoever sees busy false also finds the new
    // outcome, count and progress in place.
    busy = false;
}

//==============================================================================
RecordEngine::Outcome RecordEngine::getOutcome() const
{
    // The copy is made while the lock is held, so the worker cannot replace the outcome halfway
    // through it.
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
