#pragma once

#include "recording/RecordTap.h"
#include "recording/TakeSpooler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

/** The life of a take, for the processor and the editor: records the processor's output and, when the
    DI take is on, its raw input. The audio thread pushes every block into the tap's lock-free ring; the
    spooler's worker thread "Quorle Ogg Recorder" spools the ring to raw temporary files, each with a
    sidecar that lets a later start recover it; after the take it saves, still on the worker, a
    peak-normalised Ogg Vorbis file in Music/Quorle Bass Strip and the DI as a 24-bit FLAC file with the
    state at the take's start in its "DI" sub-folder.
    A take that cannot become complete files keeps its raw files, and the error text says where. */
class RecordEngine
{
public:
    static constexpr int defaultRingCapacityFrames = 524288;

    /** Allocates the ring: 3 channels (left, right, DI) of ringCapacityFrames samples, one frame kept free. */
    explicit RecordEngine (int ringCapacityFrames = defaultRingCapacityFrames);

    /** Finishes and saves a take that is still running, and waits for a save in progress. */
    ~RecordEngine();

    //==============================================================================
    /** Begins a take at the given rate in Hz; false when refused (a take runs or saves) or failed, in
        which case getStartFailure() says why. stateAtStart is kept beside the DI take. Message thread. */
    bool startRecording (double newSampleRate, const juce::MemoryBlock& stateAtStart = {});

    /** While reason is not empty, startRecording refuses every take and gives reason as its start
        failure (a host sets "NO AUDIO DEVICE" while no audio runs). Message thread. */
    void setUnavailableReason (const juce::String& reason);

    /** Ends the take and returns at once; the worker drains the ring and saves. Message thread. */
    void requestStop() noexcept;

    /** Ends the take and returns when it is saved, or kept after a failure; does nothing without a
        take. Message thread. */
    void stopRecording();

    /** Stops a recovery in progress within one chunk of its export and returns at once; the take it was
        saving keeps its spool for the next start. Does nothing otherwise. Any thread. */
    void abandonRecovery() noexcept;

    /** Ends a running take at this boundary when the device now runs at another rate; the take is
        saved at its own rate. Called before the processor is prepared again; any thread. */
    void endTakeIfRateChanges (double newSampleRate) noexcept;

    /** Looks in the temporary folder for takes that were never finished and saves them in the
        background; false when the recorder is busy. Message thread. */
    bool recoverUnfinishedTakes (double fallbackSampleRate);

    /** Hands the block's first two channels and the DI samples (or silence when null) to the tap's
        ring, as RecordTap::pushBlock says. Audio thread; never allocates, locks or waits. */
    void pushBlock (const juce::AudioBuffer<float>& buffer, const float* diSamples = nullptr) noexcept
    {
        tap.pushBlock (buffer, diSamples);
    }

    //==============================================================================
    /** Whether takes started from now on also save the DI; off until set. Message thread. */
    void setDiTakeEnabled (bool shouldSaveDi) noexcept { diTakeEnabled = shouldSaveDi; }
    bool isDiTakeEnabled() const noexcept { return diTakeEnabled; }

    /** True while a take is being captured. Any thread. */
    bool isRecording() const noexcept { return tap.isOpen(); }

    /** True from a start until the take is saved, or while a recovery runs. Any thread. */
    bool isBusy() const noexcept { return busy.load(); }

    /** True while a recovery of unfinished takes runs. Any thread. */
    bool isRecovering() const noexcept { return busy.load() && job.load() == Job::recovery; }

    /** How far the save (or recovery) in progress has come, 0..1. Any thread. */
    float getSaveProgress() const noexcept { return saveProgress.load(); }

    /** True when audio of this take was lost or damaged (a full ring or non-finite samples). Any thread. */
    bool hasOverflowed() const noexcept { return tap.hasOverflowed() || spooler.hasDamagedSamples(); }

    /** True when the temporary files refused audio during this take. Any thread. */
    bool hasWriteFailed() const noexcept { return spooler.hasWriteFailed(); }

    /** Frames accepted into the ring in this take. Any thread. */
    int64_t getRecordedSamples() const noexcept { return tap.getRecordedFrames(); }

    /** Frames of this take that are kept: every frame accepted, until a temporary file refuses audio,
        then the frames it held at that moment. Any thread. */
    int64_t getKeptSamples() const noexcept
    {
        return spooler.hasWriteFailed() ? spooler.getKeptFrames() : tap.getRecordedFrames();
    }

    /** What went wrong while the take runs, said at once: the text and the file it is about. The text
        is empty while nothing has; "The disk is full (...): the take is kept so far at ..." or
        "The disk refused audio (...): ..." once a temporary file refused audio. */
    using TakeProblem = TakeSpooler::Problem;

    /** Message thread. */
    TakeProblem getTakeProblem() const { return spooler.getProblem(); }

    /** Counts finished saves and recoveries; a new value means a new outcome. Any thread. */
    int getOutcomeCount() const noexcept { return outcomeCount.load(); }

    //==============================================================================
    /** How the last take or recovery ended; read on the message thread while not busy. */
    struct Outcome
    {
        /** The job was a recovery of unfinished takes rather than a take. */
        bool isRecovery = false;
        /** Every file of the take is complete (or, for a recovery, nothing failed). */
        bool isSaved = false;
        /** The take ended because the device rate changed; then endedAtRateHz is the new rate. */
        bool endedByRateChange = false;
        double endedAtRateHz = 0.0;
        /** Files made: the Ogg file and the DI and state files of a take, or everything recovered. */
        juce::Array<juce::File> files;
        /** Takes a recovery saved. */
        int numRecoveredTakes = 0;
        /** Spools a recovery gave up on and renamed so that no later one tries them again. */
        juce::Array<juce::File> setAside;
    };

    Outcome getOutcome() const;

    /** Text of the last error, empty when there was none. Message thread, while not busy. */
    juce::String getLastError() const;

    /** Why the last refused or failed start returned false. Message thread. */
    juce::String getStartFailure() const { return startFailure; }

    /** The Ogg file of the current or last take. Message thread. */
    juce::File getOutputFile() const { return outputFile; }

    /** The raw temporary file of the current or last take. Message thread. */
    juce::File getTempFile() const { return spooler.getProcessedFile(); }

    /** The DI FLAC file, its raw temporary file and the state file of the current or last take. */
    juce::File getDiFile() const { return diFile; }
    juce::File getDiTempFile() const { return spooler.getDiFile(); }
    juce::File getStateFile() const { return stateFile; }

private:
    //==============================================================================
    enum class Job
    {
        take,
        recovery
    };

    /** Worker thread: spools the take until it has stopped, then saves it. */
    void runTake();
    void saveTake();
    void recoverTakes();
    void finishJob();

    bool openTakeFiles (const juce::Time& startTime, const juce::MemoryBlock& stateAtStart);
    void discardTakeFiles();
    void setError (const juce::String& text);

    //==============================================================================
    RecordTap tap;
    TakeSpooler spooler;
    juce::File outputFile, diFile, stateFile;
    double fallbackRateHz = 44100.0;
    bool diTakeEnabled = false;
    /** Whether the running take writes a DI; fixed at its start. */
    std::atomic<bool> takeHasDi { false };
    juce::String startFailure;
    juce::String unavailableReason;

    juce::CriticalSection outcomeLock;
    juce::String lastError;
    Outcome outcome;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> busy { false };
    std::atomic<Job> job { Job::take };
    std::atomic<double> rateChangedTo { 0.0 };
    std::atomic<float> saveProgress { 0.0f };
    std::atomic<int> outcomeCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordEngine)
};
