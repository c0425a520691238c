#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

class ExclusiveFileOutputStream;

/** Records the processor's output. The audio thread pushes every processed block into a lock-free
    ring; the worker thread "Quorle Ogg Recorder" spools the ring to a raw temporary file; stopping a
    take turns that file into a peak-normalised Ogg Vorbis file in Music/Quorle Bass Strip.
    A take that cannot become a complete Ogg file keeps its raw file, and the error text says where. */
class RecordEngine : public juce::Thread
{
public:
    static constexpr int defaultRingCapacityFrames = 524288;

    /** Allocates the ring: 2 channels of ringCapacityFrames samples, of which one frame stays free. */
    explicit RecordEngine (int ringCapacityFrames = defaultRingCapacityFrames);

    /** Finishes and exports a take that is still running. */
    ~RecordEngine() override;

    //==============================================================================
    /** Begins a take at the given rate in Hz; false when refused (a take runs) or failed, in which case
        getLastError() says why. Message thread. */
    bool startRecording (double newSampleRate);

    /** While reason is not empty, startRecording refuses every take and gives reason as its error
        (a host sets "NO AUDIO DEVICE" while no audio runs). Message thread. */
    void setUnavailableReason (const juce::String& reason);

    /** Ends the take, waits for the ring to drain, exports the Ogg file and removes the raw file.
        Returns when all of that is done; does nothing without a take. Message thread. */
    void stopRecording();

    /** Appends the block's first two channels (a mono block to both sides) to the ring; drops what
        does not fit and flags it. Audio thread; never allocates, locks or waits. */
    void pushBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    //==============================================================================
    /** True while a take is being captured. Any thread. */
    bool isRecording() const noexcept { return recording.load(); }

    /** True when audio of this take was lost or damaged. Any thread. */
    bool hasOverflowed() const noexcept { return overflowed.load(); }

    /** Frames accepted into the ring in this take. Any thread. */
    int64_t getRecordedSamples() const noexcept { return recordedSamples.load(); }

    /** Text of the last error, empty when there was none. Message thread. */
    juce::String getLastError() const { return lastError; }

    /** The Ogg file of the current or last take. Message thread. */
    juce::File getOutputFile() const { return outputFile; }

    /** The raw temporary file of the current or last take. Message thread. */
    juce::File getTempFile() const { return tempFile; }

private:
    //==============================================================================
    /** Drains the ring into the temporary file until the take has stopped and the ring is empty. */
    void run() override;

    /** Reads the temporary file back and writes it, normalised to -1 dBFS, as the Ogg file. */
    bool exportNormalisedOgg();

    /** Where a take that did not become an Ogg file is kept, and what the file holds. */
    juce::String describeKeptTake() const;

    //==============================================================================
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> fifoBuffer;
    std::unique_ptr<ExclusiveFileOutputStream> tempStream;
    juce::File tempFile;
    juce::File outputFile;
    juce::String lastError;
    juce::String unavailableReason;
    double sampleRate = 44100.0;
    float peakLevel = 0.0f;
    /** Set by a successful start, cleared when stopRecording has dealt with the take. Message thread. */
    bool takeOpen = false;

    std::atomic<bool> recording { false };
    std::atomic<bool> overflowed { false };
    /** Set by the worker when the temporary file refused audio; read after the worker has ended. */
    std::atomic<bool> tempWriteFailed { false };
    std::atomic<int> pushesInFlight { 0 };
    std::atomic<int64_t> recordedSamples { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordEngine)
};
