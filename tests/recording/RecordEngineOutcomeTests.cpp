/*
 * Checks what a RecordEngine tells its caller about a take: whether it was saved, why it failed,
 * why a start was refused and how far a save has come. Stopping with requestStop leaves the save
 * running in the background, so these tests watch isBusy, while stopRecording is used where the
 * result is read straight afterwards. The later tests place the recorder inside a
 * StandaloneAudioEngine and restart its device, with fake devices supplying the rates.
 */
#include "RecordingTestSupport.h"

#include "app/FakeAudioDevice.h"
#include "app/StandaloneAudioEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <thread>

using namespace recording_test;

namespace
{
using RecordEngineOutcome = RecordingTest;

/** Waits for the engine's background save to finish; false when it did not. */
bool waitUntilIdle (const RecordEngine& engine)
{
    return eventually ([&] { return ! engine.isBusy(); });
}
} // namespace

//==============================================================================
TEST_F (RecordEngineOutcome, fullTemporaryFileIsAWriteFailureNotAnOverflow)
{
    // Clean audio: nothing but the refused write can flag this take.
    const auto take = makeBassTake (16384, defaultRateHz, 0.5f);
    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    const auto tempFile = engine.getTempFile();

    {
        // Room for 8192 of the 16384 frames, so the second half is refused. The scope holds the
        // limit through the stop and lifts it before the checks.
        FileSizeLimit limit (8192 * 8);
        engine.pushBlock (take);
        engine.stopRecording();
    }

    EXPECT_TRUE (engine.hasWriteFailed());
    // A full disk and audio lost before reaching it are separate faults, and only the first may be
    // reported here.
    EXPECT_FALSE (engine.hasOverflowed()) << "no audio was lost on the way to the disk";
    EXPECT_FALSE (engine.getOutcome().isSaved);
    EXPECT_TRUE (engine.getLastError().startsWith ("Could not write temporary audio; take kept at "
                                                   + tempFile.getFullPathName()))
        << engine.getLastError();
    EXPECT_TRUE (oggFiles().isEmpty());
    EXPECT_EQ (tempFile.getSize(), 8192 * 8);
    // The file with the same base name and a .json ending must stay beside the raw audio.
    EXPECT_TRUE (tempFile.withFileExtension (".json").existsAsFile()) << "the kept take can still be recovered";
}

//==============================================================================
struct RefusalReasonCase
{
    const char* name;
    /** Brings the engine into the state in which a start is refused. */
    std::function<void (RecordEngine&)> makeBusy;
    // The exact text getStartFailure must return after the refused start.
    const char* reason;
};

class RecordEngineRefusalReason : public RecordEngineOutcome,
                                  public ::testing::WithParamInterface<RefusalReasonCase>
{
};

TEST_P (RecordEngineRefusalReason, saysWhyAndKeepsThePreviousTakesError)
{
    RecordEngine engine;

    // A first take whose export fails leaves an error that a refused start must not show as its own.
    ASSERT_TRUE (engine.startRecording (384000.0));
    engine.pushBlock (makeBassTake (4096, 384000.0, 0.5f));
    engine.stopRecording();
    const auto previousError = engine.getLastError();
    ASSERT_TRUE (previousError.startsWith ("Could not initialise Ogg Vorbis encoder"));

    GetParam().makeBusy (engine);
    EXPECT_FALSE (engine.startRecording (defaultRateHz));
    // The refusal has its own text, read through getStartFailure and not getLastError, which
    // already holds the first take's error.
    EXPECT_EQ (engine.getStartFailure(), GetParam().reason);

    // Ends the take that the takeRunning case leaves open.
    engine.stopRecording();
}

namespace
{
/** A take whose save outlasts the test's refused start: a minute of audio to encode. */
void startALongSave (RecordEngine& engine)
{
    // A failed ASSERT in this helper leaves only the helper, and the test goes on to its own
    // checks.
    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    const auto take = makeBassTake (48000, defaultRateHz, 0.5f);

    for (int i = 0; i < 10; ++i)
        pushInBlocks (engine, take, 4096);

    // Unlike stopRecording, this does not wait for the save, which is what leaves the engine busy
    // for the refused start.
    engine.requestStop();
    ASSERT_TRUE (engine.isBusy());
}

void writeOrphanedSpool (const juce::File& tempFolder)
{
    // Several seconds of audio so that the recovery is still running when the start comes.
    juce::MemoryBlock frames ((size_t) 48000 * 8 * 20, true);
    // The name follows the engine's own pattern of prefix, time stamp and .raw.
    tempFolder.getChildFile ("QuorleBassStrip_2026-01-02_03-04-05.raw")
        .replaceWithData (frames.getData(), frames.getSize());
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    States, RecordEngineRefusalReason,
    ::testing::Values (RefusalReasonCase { "takeRunning",
                                           [] (RecordEngine& engine)
                                           { ASSERT_TRUE (engine.startRecording (defaultRateHz)); },
                                           "A take is already running" },
                       RefusalReasonCase { "lastTakeSaving", startALongSave, "Still saving the last take" },
                       RefusalReasonCase { "recoveryRunning",
                                           [] (RecordEngine& engine)
                                           {
                                               // The lambda captures nothing and cannot reach the
                                               // fixture's scratch folder, so it asks JUCE for the
                                               // temporary folder.
                                               writeOrphanedSpool (
                                                   juce::File::getSpecialLocation (juce::File::tempDirectory));
                                               ASSERT_TRUE (engine.recoverUnfinishedTakes (defaultRateHz));
                                           },
                                           "Still recovering an earlier take" }),
    caseName<RefusalReasonCase>);

//==============================================================================
TEST_F (RecordEngineOutcome, stopReturnsAtOnceAndTheSaveReportsProgressToTheEnd)
{
    const auto take = makeBassTake (48000, defaultRateHz, 0.5f);
    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (defaultRateHz));

    // Ten seconds fit the ring whole, however slow the disk.
    for (int i = 0; i < 10; ++i)
        pushInBlocks (engine, take, 4096);

    // Compared as a difference later, so the test does not depend on where the counter starts.
    const auto countBefore = engine.getOutcomeCount();
    engine.requestStop();

    // Ten seconds of audio take far longer to encode than this check: the save is still going.
    EXPECT_FALSE (engine.isRecording());
    EXPECT_TRUE (engine.isBusy());
    // Either no Ogg file exists yet or it is still small. The empty check comes first so that
    // index 0 is not read from an empty list.
    EXPECT_TRUE (oggFiles().isEmpty() || oggFiles()[0].getSize() < 100000);

    float lastProgress = 0.0f;
    auto progressWentBackwards = false;

    while (engine.isBusy())
    {
        const auto progress = engine.getSaveProgress();
        // Once set, the flag stays set, so a single step back is remembered. Equal readings are
        // fine, since polling can be faster than the progress.
        progressWentBackwards = progressWentBackwards || progress < lastProgress;
        lastProgress = progress;
        juce::Thread::sleep (2);
    }

    EXPECT_FALSE (progressWentBackwards);
    EXPECT_EQ (engine.getSaveProgress(), 1.0f);
    // One take adds exactly one outcome, however often it was polled.
    EXPECT_EQ (engine.getOutcomeCount(), countBefore + 1);
    EXPECT_TRUE (engine.getOutcome().isSaved);

    const auto files = oggFiles();
    ASSERT_EQ (files.size(), 1);
    // All ten pushes of 48000 frames must come back: 480000 frames.
    EXPECT_EQ (decodeOgg (files[0], false).lengthFrames, 10 * 48000);
    EXPECT_TRUE (rawFiles().isEmpty());
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".json").isEmpty());
}

//==============================================================================
/** A take running on the real audio engine when the device restarts at another rate. */
struct RateChangeCase
{
    const char* name;
    // Used for the first device and the start, and expected again in both the Ogg and the FLAC
    // file.
    double takeRateHz;
    double newRateHz;
};

class RecordingAcrossRateChange : public RecordEngineOutcome,
                                  public ::testing::WithParamInterface<RateChangeCase>
{
protected:
    /** Runs blocks of a 110 Hz tone through the engine's device callback, as the device thread would. */
    void play (StandaloneAudioEngine& audioEngine, double rateHz, int numBlocks)
    {
        constexpr int blockFrames = 256;
        std::vector<float> input (blockFrames), left (blockFrames), right (blockFrames);
        // One input channel feeds two output channels, like a mono instrument input played back in
        // stereo.
        const float* inputs[] = { input.data() };
        float* outputs[] = { left.data(), right.data() };

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockFrames; ++i)
                input[(size_t) i] = 0.5f
                                  * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0
                                                      * (double) (b * blockFrames + i) / rateHz);

            audioEngine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, {});
        }
    }
};

TEST_P (RecordingAcrossRateChange, endsTheTakeAtTheBoundaryAndSavesItAtItsOwnRate)
{
    const auto& param = GetParam();
    StandaloneAudioEngine audioEngine;
    FakeAudioDevice before { "Before", { "In 1" }, param.takeRateHz, 256 };
    FakeAudioDevice after { "After", { "In 1" }, param.newRateHz, 256 };

    audioEngine.audioDeviceAboutToStart (&before);
    auto& recorder = audioEngine.getProcessor().recordEngine;
    // Switched on before the start so that this take also gets the DI file read back below.
    recorder.setDiTakeEnabled (true);
    ASSERT_TRUE (recorder.startRecording (param.takeRateHz));

    play (audioEngine, param.takeRateHz, 400);
    // Preparing the second device is what ends the take; the test itself does not call a stop.
    audioEngine.audioDeviceAboutToStart (&after);
    EXPECT_FALSE (recorder.isRecording()) << "the take ends at the rate change";

    // What the device plays after the change is not part of the take.
    play (audioEngine, param.newRateHz, 100);
    // The save runs in the background, so the outcome and the files are read only after it has
    // finished.
    ASSERT_TRUE (waitUntilIdle (recorder));

    const auto outcome = recorder.getOutcome();
    EXPECT_TRUE (outcome.isSaved) << recorder.getLastError();
    EXPECT_TRUE (outcome.endedByRateChange);
    // The outcome gives the rate the device changed to, while the files keep the old one.
    EXPECT_EQ (outcome.endedAtRateHz, param.newRateHz);
    EXPECT_EQ (recorder.getRecordedSamples(), 400 * 256);

    const auto files = oggFiles();
    ASSERT_EQ (files.size(), 1);
    const auto decoded = decodeOgg (files[0], false);
    EXPECT_EQ (decoded.sampleRateHz, param.takeRateHz);
    EXPECT_EQ (decoded.lengthFrames, 400 * 256);

    // The DI is stamped with the take's rate as well.
    std::unique_ptr<juce::AudioFormatReader> di (
        juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (recorder.getDiFile()), true));
    ASSERT_NE (di, nullptr);
    EXPECT_EQ (di->sampleRate, param.takeRateHz);
    EXPECT_EQ (di->lengthInSamples, 400 * 256);

    // A new take can start at the new rate.
    EXPECT_TRUE (recorder.startRecording (param.newRateHz)) << recorder.getStartFailure();
    recorder.stopRecording();
}

TEST_F (RecordEngineOutcome, restartAtTheSameRateKeepsTheTakeGoing)
{
    StandaloneAudioEngine audioEngine;
    FakeAudioDevice device { "Same", { "In 1" }, 48000.0, 256 };
    audioEngine.audioDeviceAboutToStart (&device);
    auto& recorder = audioEngine.getProcessor().recordEngine;
    ASSERT_TRUE (recorder.startRecording (48000.0));

    // The same device is announced again, as after a restart that leaves the rate alone.
    audioEngine.audioDeviceAboutToStart (&device);
    EXPECT_TRUE (recorder.isRecording());
    recorder.stopRecording();
    // An ordinary stop after such a restart must not be blamed on a rate change.
    EXPECT_FALSE (recorder.getOutcome().endedByRateChange);
}

// One change goes down and the other up, so the boundary is tested in both directions.
INSTANTIATE_TEST_SUITE_P (Rates, RecordingAcrossRateChange,
                          ::testing::Values (RateChangeCase { "from48000To44100", 48000.0, 44100.0 },
                                             RateChangeCase { "from44100To96000", 44100.0, 96000.0 }),
                          caseName<RateChangeCase>);
