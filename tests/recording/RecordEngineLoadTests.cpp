/*
 * Feeds a RecordEngine from a second thread for long or badly timed stretches and checks that its
 * frame count, its overflow flag and the decoded Ogg length agree. Producer serves the two
 * ten-minute tests, paced or flat out, and is joined before the engine is stopped. The last test
 * keeps one pushing thread alive across twenty starts and stops, so pushes also arrive while the
 * engine is stopping or idle.
 */
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace recording_test;

namespace
{
constexpr int blockFrames = 256;
// 28,800,000 frames are exactly 112,500 blocks of 256, so a producer that adds whole blocks ends
// on this total and not beyond it.
constexpr int64_t tenMinutesFrames = (int64_t) 48000 * 600;

/** Pushes a steady 110 Hz tone in 256-frame blocks from its own thread, as the audio thread would.
    With a pace it keeps to that multiple of real time; without one it pushes as fast as it can. */
class Producer
{
public:
    Producer (RecordEngine& engineToFeed, int64_t framesToPush, double realTimeMultiple)
        : engine (engineToFeed),
          totalFrames (framesToPush),
          pace (realTimeMultiple)
    {
    }

    int64_t run()
    {
        int64_t pushed = 0;
        std::thread thread ([&] { pushed = push(); });
        // Joining waits for the last push and makes the count written by the other thread visible
        // here.
        thread.join();
        return pushed;
    }

private:
    int64_t push()
    {
        juce::AudioBuffer<float> block (2, blockFrames);
        const auto start = std::chrono::steady_clock::now();
        // At ten times real time a block is due every 256 / 480000 s, about 0.53 ms. Without a
        // pace the factor 1 merely avoids a division by zero.
        const auto blockPeriod = std::chrono::duration<double> (blockFrames / (48000.0 * (pace > 0.0 ? pace : 1.0)));
        int64_t pushed = 0;

        for (int64_t index = 0; pushed < totalFrames; ++index)
        {
            for (int i = 0; i < blockFrames; ++i)
            {
                // The phase comes from the frame's position in the whole take, so the tone runs on
                // smoothly from block to block.
                const auto x = 0.5f
                             * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) (pushed + i)
                                                 / 48000.0);
                block.setSample (0, i, x);
                block.setSample (1, i, -x);
            }

            // Deadlines count from the start and not from the last wake-up, so a late block is
            // caught up and delays do not add up.
            if (pace > 0.0)
                std::this_thread::sleep_until (
                    start
                    + std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockPeriod * (double) index));

            engine.pushBlock (block);
            pushed += blockFrames;
        }

        return pushed;
    }

    RecordEngine& engine;
    int64_t totalFrames;
    double pace;
};

using RecordEngineLoadTest = RecordingTest;
} // namespace

TEST_F (RecordEngineLoadTest, tenMinutesAtTenTimesRealTimeArriveWhole)
{
    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (48000.0));

    // Ten minutes at this pace take about one minute to push.
    const auto pushed = Producer (engine, tenMinutesFrames, 10.0).run();
    engine.stopRecording();

    EXPECT_EQ (pushed, tenMinutesFrames);
    EXPECT_FALSE (engine.hasOverflowed());
    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_EQ (engine.getRecordedSamples(), pushed);
    EXPECT_EQ (decodeOgg (engine.getOutputFile(), false).lengthFrames, pushed);
    EXPECT_TRUE (rawFiles().isEmpty());
}

TEST_F (RecordEngineLoadTest, unpacedPushesFlagWhatIsLostAndCountWhatReachesTheFile)
{
    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (48000.0));

    const auto pushed = Producer (engine, tenMinutesFrames, 0.0).run();
    engine.stopRecording();

    const auto recorded = engine.getRecordedSamples();
    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_LE (recorded, pushed);
    // The flag must match the loss in both directions: set when frames are missing, clear when
    // none are.
    EXPECT_EQ (engine.hasOverflowed(), recorded < pushed) << recorded << " of " << pushed << " frames kept";
    EXPECT_EQ (decodeOgg (engine.getOutputFile(), false).lengthFrames, recorded);
}

TEST_F (RecordEngineLoadTest, stopWhilePushesGoOnKeepsEveryCountedFrame)
{
    RecordEngine engine;
    std::atomic<bool> keepPushing { true };
    std::atomic<int64_t> pushes { 0 };

    std::thread audioThread (
        [&]
        {
            auto block = makeBassTake (blockFrames, 48000.0, 0.5f);
            while (keepPushing.load())
            {
                engine.pushBlock (block);
                ++pushes;
                std::this_thread::yield();
            }
        });

    // Starts and stops race against pushes that are half-way through; no counted frame may go missing.
    for (int take = 0; take < 20; ++take)
    {
        SCOPED_TRACE ("take " + std::to_string (take));
        ASSERT_TRUE (engine.startRecording (48000.0));
        // Waiting for 50 more pushes makes sure that some arrive while the take is running, so the
        // count cannot be zero.
        const auto target = pushes.load() + 50;
        ASSERT_TRUE (eventually ([&] { return pushes.load() >= target; }));
        engine.stopRecording();

        const auto recorded = engine.getRecordedSamples();
        EXPECT_GT (recorded, 0);
        EXPECT_EQ (engine.getLastError(), "");
        EXPECT_EQ (decodeOgg (engine.getOutputFile(), false).lengthFrames, recorded);
        // The other thread has kept pushing during the decode, so a late push that still counted
        // would show here.
        EXPECT_EQ (engine.getRecordedSamples(), recorded) << "nothing is counted after the stop";
    }

    // The flag has to be cleared first, or the join would wait forever.
    keepPushing = false;
    audioThread.join();
}
