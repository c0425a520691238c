/*
 * Records a ten minute take, presses STOP and checks that the message thread stays responsive
 * while the take is saved. The audio is pushed straight into the record engine, held back by the
 * growth of the spool file instead of by real time. During the save the test runs the message loop
 * itself, step by step, while a 5 ms timer measures the gaps between its ticks and the status
 * texts are collected. Overflow is ruled out before STOP, and the outcome is read once the engine
 * is no longer busy.
 */
#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "recording/RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace juce
{
// The message loop's single step; JUCE defines it per platform without a public declaration.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** A timer on the message thread that notes the longest wait between two of its ticks. */
class GapWatch : public juce::Timer
{
public:
    void timerCallback() override
    {
        const auto now = Clock::now();

        // The first tick has no predecessor and just sets the reference. The time spent in the
        // STOP handler is measured separately by the test.
        if (hasTicked)
            longestGapMs =
                juce::jmax (longestGapMs, std::chrono::duration<double, std::milli> (now - lastTick).count());

        hasTicked = true;
        lastTick = now;
        ++ticks;
    }

    double longestGapMs = 0.0;
    int ticks = 0;

private:
    bool hasTicked = false;
    Clock::time_point lastTick;
};

class RecorderSave : public ::testing::Test
{
protected:
    static constexpr double rateHz = 48000.0;
    // Frames per push in feed, which bypasses the processor's own block size of 256.
    static constexpr int blockFrames = 4096;

    void SetUp() override
    {
        processor.prepareToPlay (rateHz, 256);
        editor = std::make_unique<QuorleBassStripAudioProcessorEditor> (processor);

        for (auto* child : editor->getChildren())
        {
            // A TextButton child that is not RECORD is taken for STOP and the last one found wins,
            // so another such button on the editor could displace it.
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                (button->getButtonText() == "RECORD" ? recordButton : stopButton) = button;

            if (auto* label = dynamic_cast<QuorleBassStripAudioProcessorEditor::StatusLabel*> (child))
                status = label;
        }

        ASSERT_NE (recordButton, nullptr);
        ASSERT_NE (stopButton, nullptr);
        ASSERT_NE (status, nullptr);
    }

    /** Feeds the take through the record tap's entry faster than real time, as fast as the worker
        spools it, so that no frame is lost. */
    void feed (int seconds)
    {
        auto& engine = processor.recordEngine;
        const auto take = recording_test::makeBassTake ((int) rateHz, rateHz, 0.5f);
        // Frames handed over so far. The spool holds 8 bytes a frame, so its size divided by 8 is
        // what has reached the disk, and the loop below sleeps while the difference exceeds half
        // the ring.
        int64_t pushed = 0;

        for (int s = 0; s < seconds; ++s)
        {
            for (int start = 0; start < take.getNumSamples(); start += blockFrames)
            {
                // One second is 48000 frames: eleven blocks of 4096 and a last one of 2944.
                const auto n = juce::jmin (blockFrames, take.getNumSamples() - start);
                // Refers to the take's own samples without copying them. The cast is needed
                // because this constructor takes writable pointers.
                const juce::AudioBuffer<float> block (const_cast<float* const*> (take.getArrayOfReadPointers()), 2,
                                                      start, n);
                engine.pushBlock (block, take.getReadPointer (0, start));
                pushed += n;
            }

            // Never more than half a ring ahead of the disk.
            while (pushed - engine.getTempFile().getSize() / 8 > RecordEngine::defaultRingCapacityFrames / 2)
                juce::Thread::sleep (1);
        }
    }

    // Members are destroyed in reverse order: the editor goes before the processor it was built
    // on, and the scratch home outlives both.
    recording_test::ScratchHome scratch;
    QuorleBassStripAudioProcessor processor;
    std::unique_ptr<QuorleBassStripAudioProcessorEditor> editor;
    juce::TextButton* recordButton = nullptr;
    juce::TextButton* stopButton = nullptr;
    QuorleBassStripAudioProcessorEditor::StatusLabel* status = nullptr;
};
} // namespace

TEST_F (RecorderSave, tenMinuteTakeSavesWhileTheMessageThreadAnswersWithinFiftyMilliseconds)
{
    constexpr int takeSeconds = 600;
    recordButton->onClick();
    ASSERT_TRUE (processor.recordEngine.isRecording()) << processor.recordEngine.getStartFailure();
    feed (takeSeconds);
    // A lost frame would make the exact length check at the end fail for a reason unrelated to the
    // save.
    ASSERT_FALSE (processor.recordEngine.hasOverflowed());

    GapWatch watch;
    watch.startTimer (5);

    const auto stopPressed = Clock::now();
    stopButton->onClick();
    const auto stopMs = millisecondsSince (stopPressed);

    juce::StringArray statuses;

    // The limit of two minutes turns a save that hangs into a failed assertion below instead of an
    // endless loop.
    while (processor.recordEngine.isBusy() && millisecondsSince (stopPressed) < 120000.0)
    {
        // Returns at once when no message is pending; the short sleep then keeps the loop from
        // spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

        statuses.addIfNotAlreadyThere (status->getText());
    }

    const auto saveMs = millisecondsSince (stopPressed);

    // A few more ticks after the save, so that the editor shows the outcome.
    for (const auto end = Clock::now() + std::chrono::milliseconds (100); Clock::now() < end;)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    watch.stopTimer();
    std::cerr << "STOP took " << stopMs << " ms; the save " << saveMs << " ms; the longest gap between ticks "
              << watch.longestGapMs << " ms over " << watch.ticks << " ticks\n";

    ASSERT_FALSE (processor.recordEngine.isBusy()) << "the save did not end";
    EXPECT_LT (stopMs, 50.0);
    EXPECT_LT (watch.longestGapMs, 50.0);
    // Asks for more than one tick per 50 ms on average: a save of 3000 ms needs over 60.
    EXPECT_GT (watch.ticks, (int) (saveMs / 50.0)) << "the message thread kept running its timers";

    // The status counted up while saving, then told the outcome.
    auto sawProgress = false;

    // Both ends of the range are left out, as they could appear without any progress in between. A
    // text such as SAVING 42% is what counts.
    for (const auto& text : statuses)
        sawProgress = sawProgress || (text.startsWith ("SAVING ") && text != "SAVING 0%" && text != "SAVING 100%");

    EXPECT_TRUE (sawProgress) << statuses.joinIntoString (", ");
    EXPECT_EQ (status->getText(), "SAVED");

    const auto outcome = processor.recordEngine.getOutcome();
    EXPECT_TRUE (outcome.isSaved) << processor.recordEngine.getLastError();
    ASSERT_EQ (outcome.files.size(), 3) << "the Ogg take, its DI and its state";
    // 600 * 48000 = 28800000 frames, compared exactly, so a single missing frame fails the test.
    EXPECT_EQ (recording_test::decodeOgg (outcome.files[0], false).lengthFrames, (int64_t) takeSeconds * 48000);
}
