#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ExclusiveFileOutputStream;
class RecordTap;

/** Owns the recorder's worker thread "Quorle Ogg Recorder" and a take's raw spool files in the
    temporary folder: the processed pair and, for a DI take, the raw input, each with the sidecar that
    lets a later start recover it. On its thread it drains the tap into the spools, then runs on with
    whatever its job does next (the save); a recovery runs on the same thread. */
class TakeSpooler
{
public:
    TakeSpooler();

    /** Waits for the thread to end. */
    ~TakeSpooler();

    //==============================================================================
    /** Runs job on the worker thread; false when the thread cannot be started. Message thread, while
        the thread does not run. */
    bool launch (std::function<void()> job);

    /** Waits with no time-out until the thread has ended; returns at once when it does not run. */
    void waitForExit();

    /** Asks the running job to end early; the job reads shouldExit(). Any thread. */
    void signalExit() noexcept;
    bool shouldExit() const noexcept;

    //==============================================================================
    /** Forgets the last take's spools and what befell them; the next take runs at rateHz. Message
        thread, while the thread does not run, like the calls up to drain(). */
    void reset (double rateHz);

    /** Creates the processed spool with a free name prefix + ".raw" in folder, and its sidecar. */
    bool openProcessed (const juce::File& folder, const juce::String& prefix, const juce::Time& startTime);

    /** Creates the DI spool beside the processed one, and its sidecar naming the take's state file. */
    bool openDi (const juce::String& stateFileName);

    /** Closes both spools and deletes them with their sidecars. */
    void discard();

    /** Moves the tap's frames into the spools until the tap is drained, then closes them; a non-finite
        sample is spooled as silence. Worker thread. */
    void drain (RecordTap& tap);

    //==============================================================================
    /** The processed and the DI spool of the current or last take. */
    juce::File getProcessedFile() const { return processedFile; }
    juce::File getDiFile() const { return diFile; }

    /** Largest absolute finite sample of the processed spool. Worker thread, after drain(). */
    float getPeakLevel() const noexcept { return peakLevel; }

    /** True when a non-finite sample was spooled as silence. Any thread. */
    bool hasDamagedSamples() const noexcept { return damaged.load(); }

    /** True when a spool refused audio. Any thread. */
    bool hasWriteFailed() const noexcept { return writeFailed.load(); }

    /** Frames the spool that refused audio held at that moment. Any thread. */
    int64_t getKeptFrames() const noexcept { return keptFrames.load(); }

    /** The first refusal of the take, said at once: the text and the spool it is about. */
    struct Problem
    {
        juce::String text;
        juce::File file;
    };

    Problem getProblem() const;

    /** A spool's path and sample layout, for a player who opens it by hand. */
    juce::String describe (const juce::File& spool, int numChannels) const;

private:
    //==============================================================================
    class Worker;

    void noteWriteFailure (const ExclusiveFileOutputStream& stream, int numChannels);

    //==============================================================================
    std::unique_ptr<Worker> worker;
    std::unique_ptr<ExclusiveFileOutputStream> processedStream, diStream;
    juce::File processedFile, diFile;
    juce::Time takeStartTime;
    double rateHz = 44100.0;
    float peakLevel = 0.0f;

    juce::CriticalSection problemLock;
    Problem problem;
    std::atomic<bool> damaged { false };
    std::atomic<bool> writeFailed { false };
    std::atomic<int64_t> keptFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeSpooler)
};
