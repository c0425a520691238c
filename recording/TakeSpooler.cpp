/*
 * Carries one take at a time from the audio tap into raw float files on a worker thread. reset()
 * sets the rate that the sidecars record, openProcessed() fixes the file name and start time that
 * openDi() builds on, and a job given to launch() then calls drain(). drain() alternates between
 * reading the tap and writing both spools until the tap reports itself drained. The first refused
 * write is noted behind a lock and atomics, so other threads can ask about it while the job is
 * still running.
 */
#include "recording/TakeSpooler.h"

#include "recording/ExclusiveFileOutputStream.h"
#include "recording/RecordTap.h"
#include "recording/SpoolSidecar.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
constexpr int chunkFrames = 4096;
constexpr size_t streamBufferBytes = 32768;
constexpr int spoolPermissions = 0600;
constexpr int frameBytes = 2 * (int) sizeof (float);
constexpr int diFrameBytes = (int) sizeof (float);
} // namespace

/** The thread itself: runs the job it was launched with. */
class TakeSpooler::Worker : public juce::Thread
{
public:
    Worker()
        : juce::Thread ("Quorle Ogg Recorder")
    {
    }

    std::function<void()> job;

private:
    void run() override { job(); }
};

TakeSpooler::TakeSpooler()
    : worker (std::make_unique<Worker>())
{
}

TakeSpooler::~TakeSpooler()
{
    // Members are destroyed in reverse order, so the streams would go before the worker; waiting
    // here keeps them alive while the job may still use them. The job is not asked to end early:
    // an owner who wants that calls signalExit() first.
    waitForExit();
}

//==============================================================================
bool TakeSpooler::launch (std::function<void()> job)
{
    jassert (! worker->isThreadRunning());
    // Stored before the thread starts, because run() reads it without a lock.
    worker->job = std::move (job);
    return worker->startThread();
}

void TakeSpooler::waitForExit()
{
    worker->waitForThreadToExit (-1);
}

// Only sets a flag. drain() does not look at it and ends when the tap is drained, so it is the
// other steps of a job that can react to it.
void TakeSpooler::signalExit() noexcept
{
    worker->signalThreadShouldExit();
}

bool TakeSpooler::shouldExit() const noexcept
{
    return worker->threadShouldExit();
}

//==============================================================================
void TakeSpooler::reset (double newRateHz)
{
    processedFile = diFile = juce::File();
    rateHz = newRateHz;
    peakLevel = 0.0f;
    damaged = false;
    writeFailed = false;
    keptFrames = 0;

    const juce::ScopedLock sl (problemLock);
    problem = {};
}

// False can also mean that the spool was created but its sidecar could not be written. The stream
// is then still open, and discard() closes and deletes what was made.
bool TakeSpooler::openProcessed (const juce::File& folder, const juce::String& prefix, const juce::Time& startTime)
{
    // The temporary folder is shared with other users: no name there may be a link planted in it.
    processedStream =
        ExclusiveFileOutputStream::createWithFreeName (folder, prefix, ".raw", spoolPermissions, streamBufferBytes);

    if (processedStream == nullptr)
        return false;

    processedFile = processedStream->getFile();
    takeStartTime = startTime;

    SpoolSidecar sidecar;
    sidecar.sampleRateHz = rateHz;
    sidecar.startTime = startTime;
    return sidecar.write (SpoolSidecar::fileFor (processedFile));
}

// Needs a successful openProcessed() first: the name is built from its file, so "x.raw" gives
// "x_DI.raw", and both sidecars carry the same start time.
bool TakeSpooler::openDi (const juce::String& stateFileName)
{
    diStream = ExclusiveFileOutputStream::create (
        processedFile.getSiblingFile (processedFile.getFileNameWithoutExtension() + "_DI.raw"), spoolPermissions,
        streamBufferBytes);

    if (diStream == nullptr)
        return false;

    diFile = diStream->getFile();

    SpoolSidecar sidecar;
    sidecar.content = SpoolSidecar::Content::di;
    sidecar.numChannels = 1;
    sidecar.sampleRateHz = rateHz;
    sidecar.startTime = takeStartTime;
    sidecar.stateFileName = stateFileName;
    return sidecar.write (SpoolSidecar::fileFor (diFile));
}

void TakeSpooler::discard()
{
    processedStream.reset();
    diStream.reset();

    for (const auto& spool : { processedFile, diFile })
    {
        // A take without DI leaves diFile as the empty File, which has nothing to delete.
        if (spool != juce::File())
        {
            spool.deleteFile();
            SpoolSidecar::fileFor (spool).deleteFile();
        }
    }
}

//==============================================================================
void TakeSpooler::drain (RecordTap& tap)
{
    juce::HeapBlock<float> interleaved ((size_t) chunkFrames * 2, true);
    juce::HeapBlock<float> di ((size_t) chunkFrames, true);

    // Written to the disk about once a second, so a power loss costs at most that much of the take.
    const auto syncIntervalFrames = (int64_t) juce::jmax (4096.0, rateHz);
    int64_t framesSinceSync = 0;

    for (;;)
    {
        if (tap.isDrained())
        {
            // Closing can fail too, and the failure text needs the stream's error code and file,
            // so both streams are released only after these checks.
            if (processedStream != nullptr && ! processedStream->close())
                noteWriteFailure (*processedStream, 2);

            if (diStream != nullptr && ! diStream->close())
                noteWriteFailure (*diStream, 1);

            processedStream.reset();
            diStream.reset();
            return;
        }

        auto* out = interleaved.get();
        auto* diOut = di.get();
        auto peak = peakLevel;
        auto foundNonFinite = false;

        // The two output pointers live outside the lambda: if the tap hands over one read in
        // several regions, each continues where the last one ended.
        const auto spoolRegion = [&] (const float* left, const float* right, const float* raw, int size)
        {
            for (int i = 0; i < size; ++i)
            {
                for (const auto x : { left[i], right[i] })
                {
                    const auto isFinite = std::isfinite (x);
                    foundNonFinite = foundNonFinite || ! isFinite;
                    // An infinity let in here would remain the peak for the rest of the take.
                    peak = isFinite ? juce::jmax (peak, std::abs (x)) : peak;
                    *out++ = isFinite ? x : 0.0f;
                }

                *diOut++ = std::isfinite (raw[i]) ? raw[i] : 0.0f;
            }
        };

        const auto numFrames = tap.read (chunkFrames, spoolRegion);

        // The tap is empty but not yet drained: a short sleep spares the processor, and the next
        // pass asks isDrained() again.
        if (numFrames <= 0)
        {
            juce::Thread::sleep (5);
            continue;
        }

        peakLevel = peak;

        if (foundNonFinite)
            damaged = true;

        if (processedStream != nullptr && ! processedStream->write (interleaved.get(), (size_t) numFrames * frameBytes))
            noteWriteFailure (*processedStream, 2);

        if (diStream != nullptr && ! diStream->write (di.get(), (size_t) numFrames * diFrameBytes))
            noteWriteFailure (*diStream, 1);

        // Whole reads are counted, so at 48000 Hz with full reads of 4096 frames the flush comes
        // after the twelfth, at 49152 frames.
        if ((framesSinceSync += numFrames) >= syncIntervalFrames)
        {
            framesSinceSync = 0;

            for (auto* stream : { processedStream.get(), diStream.get() })
                if (stream != nullptr)
                    stream->flush();
        }
    }
}

//==============================================================================
TakeSpooler::Problem TakeSpooler::getProblem() const
{
    const juce::ScopedLock sl (problemLock);
    return problem;
}

juce::String TakeSpooler::describe (const juce::File& spool, int numChannels) const
{
    return spool.getFullPathName() + " (" + SpoolSidecar::describeLayout (numChannels, rateHz) + ")";
}

// Called while the stream still exists; later failures of the same take return at once, so the
// first cause stays. Only whole frames count as kept: a stereo spool of 80005 bytes at 8 bytes a
// frame gives 10000, and the torn rest is left out.
void TakeSpooler::noteWriteFailure (const ExclusiveFileOutputStream& stream, int numChannels)
{
    if (writeFailed.load())
        return;

    // What the file holds is what the take keeps; the buffered rest is lost with the failed write.
    keptFrames = stream.getFile().getSize() / (numChannels * (int64_t) sizeof (float));

    const auto code = stream.getFailureCode();
    // A used-up quota and a file size limit are reported as a full disk as well.
    const auto isFull = code == ENOSPC || code == EDQUOT || code == EFBIG;
    const auto text = juce::String (isFull ? "The disk is full" : "The disk refused audio") + " ("
                    + juce::String (std::strerror (code)) + "): the take is kept so far at "
                    + describe (stream.getFile(), numChannels);

    {
        const juce::ScopedLock sl (problemLock);
        problem = Problem { text, stream.getFile() };
    }

    // Set last, so a thread that sees hasWriteFailed() return true also finds the kept frames and
    // the problem text in place.
    writeFailed = true;
}
