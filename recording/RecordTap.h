#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <utility>

/** The audio side of a take: a lock-free single-producer, single-consumer ring of three channels
    (left, right, DI) and the take's counters. The audio thread pushes blocks while the tap is open;
    the spooler reads them on its own thread. */
class RecordTap
{
public:
    /** Allocates the ring: 3 channels of capacityFrames samples, one frame kept free. */
    explicit RecordTap (int capacityFrames);

    //==============================================================================
    /** Clears the counters and empties the ring once no push is running any more; the tap must be
        closed. Message thread; sleeps while a push is in flight. */
    void reset();

    /** Lets pushes in (open) or turns them away from now on (close). Any thread. */
    void open() noexcept { recording = true; }
    void close() noexcept { recording = false; }
    bool isOpen() const noexcept { return recording.load(); }

    /** Appends the block's first two channels (a mono block to both sides) and the DI samples (the
        block's length, or silence when null) to the ring; drops what does not fit and flags it.
        Audio thread; never allocates, locks or waits. */
    void pushBlock (const juce::AudioBuffer<float>& buffer, const float* diSamples) noexcept;

    //==============================================================================
    /** Hands up to maxFrames ready frames to consume (const float* left, right, di, int numFrames),
        once for each contiguous region of the ring (at most two), then frees them; returns how many.
        Spooler thread. */
    template <typename Consume>
    int read (int maxFrames, Consume&& consume)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (juce::jmin (fifo.getNumReady(), maxFrames), start1, size1, start2, size2);

        for (const auto& [start, size] : { std::pair (start1, size1), std::pair (start2, size2) })
            if (size > 0)
                consume (ring.getReadPointer (0, start), ring.getReadPointer (1, start), ring.getReadPointer (2, start),
                         size);

        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    /** True once the tap is closed, no push is in flight and the ring is empty: nothing more of this
        take can arrive. Spooler thread. */
    bool isDrained() const noexcept;

    //==============================================================================
    /** Frames accepted into the ring since the last reset. Any thread. */
    int64_t getRecordedFrames() const noexcept { return recordedFrames.load(); }

    /** True when a block did not fit whole since the last reset. Any thread. */
    bool hasOverflowed() const noexcept { return overflowed.load(); }

private:
    //==============================================================================
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> ring;
    std::atomic<bool> recording { false };
    std::atomic<bool> overflowed { false };
    std::atomic<int> pushesInFlight { 0 };
    std::atomic<int64_t> recordedFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordTap)
};
