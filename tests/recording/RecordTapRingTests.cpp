#include "RecordingTestSupport.h"

#include "recording/RecordTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

using namespace recording_test;

namespace
{
/** Frame n of the test signal: left n, right -n, DI n + 0.5, so that every frame and side is told apart. */
float leftOf (int64_t n)
{
    return (float) n;
}
float rightOf (int64_t n)
{
    return -(float) n;
}
float diOf (int64_t n)
{
    return (float) n + 0.5f;
}

/** Pushes numFrames frames of the test signal from frame first; a one-channel block carries the left side. */
void pushFrames (RecordTap& tap, int64_t first, int numFrames, int numChannels, bool withDi)
{
    juce::AudioBuffer<float> block (numChannels, numFrames);
    juce::HeapBlock<float> di ((size_t) numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        block.setSample (0, i, leftOf (first + i));
        if (numChannels > 1)
            block.setSample (1, i, rightOf (first + i));
        di[i] = diOf (first + i);
    }

    tap.pushBlock (block, withDi ? di.get() : nullptr);
}

/** Reads up to chunk's length of frames from the tap into its channels 0 (left), 1 (right), 2 (DI). */
int readInto (RecordTap& tap, juce::AudioBuffer<float>& chunk)
{
    int position = 0;

    return tap.read (
        chunk.getNumSamples(),
        [&] (const float* left, const float* right, const float* di, int numFrames)
        {
            for (const auto& [ch, source] : { std::pair (0, left), std::pair (1, right), std::pair (2, di) })
                chunk.copyFrom (ch, position, source, numFrames);
            position += numFrames;
        });
}

/** Checks that chunk's first numFrames frames are the test signal from frame first. */
void expectFrames (const juce::AudioBuffer<float>& chunk, int64_t first, int numFrames, int numChannels, bool withDi)
{
    for (int i = 0; i < numFrames; ++i)
    {
        const auto n = first + i;
        ASSERT_EQ (chunk.getSample (0, i), leftOf (n)) << "frame " << n;
        ASSERT_EQ (chunk.getSample (1, i), numChannels > 1 ? rightOf (n) : leftOf (n)) << "frame " << n;
        ASSERT_EQ (chunk.getSample (2, i), withDi ? diOf (n) : 0.0f) << "frame " << n;
    }
}
} // namespace

//==============================================================================
struct RingRoundTripCase
{
    const char* name;
    int blockFrames;
    int chunkFrames;
    int numChannels;
    bool withDi;
};

class RecordTapRoundTrip : public ::testing::TestWithParam<RingRoundTripCase>
{
};

TEST_P (RecordTapRoundTrip, readsEveryFrameInOrderAcrossTheRingsWrap)
{
    const auto param = GetParam();
    constexpr int capacityFrames = 1000;
    constexpr int64_t takeFrames = 20000; // the ring wraps many times, at changing positions
    RecordTap tap (capacityFrames);
    juce::AudioBuffer<float> chunk (3, param.chunkFrames);
    int64_t pushed = 0, read = 0;

    tap.open();

    while (read < pushed || pushed < takeFrames)
    {
        // Push while a whole block fits, then read one chunk: the ring never overflows.
        while (pushed < takeFrames && pushed - read + param.blockFrames < capacityFrames)
        {
            pushFrames (tap, pushed, param.blockFrames, param.numChannels, param.withDi);
            pushed += param.blockFrames;
        }

        const auto got = readInto (tap, chunk);
        ASSERT_GT (got, 0);
        ASSERT_LE (got, param.chunkFrames);
        expectFrames (chunk, read, got, param.numChannels, param.withDi);
        read += got;
    }

    EXPECT_EQ (read, pushed);
    EXPECT_EQ (tap.getRecordedFrames(), pushed);
    EXPECT_FALSE (tap.hasOverflowed());
}

INSTANTIATE_TEST_SUITE_P (Blocks, RecordTapRoundTrip,
                          ::testing::Values (RingRoundTripCase { "stereoWithDi", 256, 4096, 2, true },
                                             RingRoundTripCase { "monoWithDi", 300, 128, 1, true },
                                             RingRoundTripCase { "stereoWithoutDi", 77, 333, 2, false },
                                             RingRoundTripCase { "singleFrames", 1, 7, 2, true }),
                          caseName<RingRoundTripCase>);

//==============================================================================
TEST (RecordTapRing, keepsTheFirstFramesOfABlockThatDoesNotFitAndCountsOnlyThose)
{
    RecordTap tap (100);
    juce::AudioBuffer<float> chunk (3, 200);

    tap.open();
    pushFrames (tap, 0, 60, 2, true);
    EXPECT_FALSE (tap.hasOverflowed());
    pushFrames (tap, 60, 60, 2, true);

    EXPECT_TRUE (tap.hasOverflowed());
    EXPECT_EQ (tap.getRecordedFrames(), 99) << "one frame of the ring stays free";
    ASSERT_EQ (readInto (tap, chunk), 99);
    expectFrames (chunk, 0, 99, 2, true);

    // Room again: recording goes on after the loss, and the flag stays for the take.
    pushFrames (tap, 500, 10, 2, true);
    ASSERT_EQ (readInto (tap, chunk), 10);
    expectFrames (chunk, 500, 10, 2, true);
    EXPECT_EQ (tap.getRecordedFrames(), 109);
    EXPECT_TRUE (tap.hasOverflowed());
}

TEST (RecordTapRing, isDrainedOnlyOnceClosedAndEmptyAndResetStartsAFreshTake)
{
    RecordTap tap (1000);
    juce::AudioBuffer<float> chunk (3, 64);

    pushFrames (tap, 0, 50, 2, true);
    EXPECT_EQ (tap.getRecordedFrames(), 0) << "a closed tap takes nothing";
    EXPECT_EQ (readInto (tap, chunk), 0);
    EXPECT_TRUE (tap.isDrained());

    tap.open();
    EXPECT_FALSE (tap.isDrained()) << "an open tap can still receive audio";
    pushFrames (tap, 0, 100, 2, true);
    tap.close();
    pushFrames (tap, 100, 100, 2, true);
    EXPECT_EQ (tap.getRecordedFrames(), 100) << "nothing is taken after the close";
    EXPECT_FALSE (tap.isDrained()) << "frames are still in the ring";

    EXPECT_EQ (readInto (tap, chunk), 64);
    EXPECT_FALSE (tap.isDrained());
    EXPECT_EQ (readInto (tap, chunk), 36);
    EXPECT_TRUE (tap.isDrained());

    // A reset drops what a take left in the ring and its counters.
    tap.open();
    juce::AudioBuffer<float> oversized (2, 2000);
    oversized.clear();
    tap.pushBlock (oversized, nullptr);
    ASSERT_TRUE (tap.hasOverflowed());
    tap.close();
    tap.reset();

    EXPECT_EQ (tap.getRecordedFrames(), 0);
    EXPECT_FALSE (tap.hasOverflowed());
    EXPECT_EQ (readInto (tap, chunk), 0);
    EXPECT_TRUE (tap.isDrained());
}

TEST (RecordTapRing, everyFrameCountedBeforeTheCloseReachesTheReader)
{
    // The audio thread pushes without pause while the take is closed under it: whatever the moment,
    // the reader sees exactly the counted frames, in order, once the tap says it is drained.
    constexpr int blockFrames = 64;
    RecordTap tap (8192);
    juce::AudioBuffer<float> chunk (3, 512);
    std::atomic<bool> keepPushing { true };
    std::atomic<int64_t> blocksPushed { 0 };

    tap.open();
    std::thread audioThread (
        [&]
        {
            for (int64_t b = 0; keepPushing.load(); ++b)
            {
                pushFrames (tap, b * blockFrames, blockFrames, 2, true);
                blocksPushed = b + 1;
                // About the pace of a device, so that the reader keeps up on a loaded machine.
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            }
        });

    int64_t read = 0;
    auto closed = false;

    while (! tap.isDrained())
    {
        if (! closed && blocksPushed.load() >= 200)
        {
            tap.close();
            closed = true;
        }

        const auto got = readInto (tap, chunk);
        expectFrames (chunk, read, got, 2, true);
        read += got;

        if (got == 0)
            std::this_thread::yield();
    }

    const auto countedAtDrain = tap.getRecordedFrames();

    // Let a few more pushes hit the drained tap before the audio thread ends.
    for (const auto blocksAtDrain = blocksPushed.load(); blocksPushed.load() < blocksAtDrain + 3;)
        std::this_thread::yield();

    keepPushing = false;
    audioThread.join();

    EXPECT_TRUE (closed);
    EXPECT_FALSE (tap.hasOverflowed()) << "the reader kept up; a loss would hide frames";
    EXPECT_EQ (read, countedAtDrain);
    EXPECT_EQ (tap.getRecordedFrames(), countedAtDrain) << "nothing is counted once the tap is drained";
    EXPECT_EQ (readInto (tap, chunk), 0);
}
