#include "recording/RecordingTestSupport.h"
#include "tests/processor/ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

/** The largest step between neighbouring samples: a click shows as a step far above the signal's own. */
float largestStep (const std::vector<float>& samples, size_t from, size_t to)
{
    auto largest = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        largest = std::max (largest, std::abs (samples[i] - samples[i - 1]));
    return largest;
}

/** The strip with every section off and the tuner on, so the output is the input times the output gain. */
class TunerMute : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        allSectionsOff();
        set (ParameterIds::tunerOn, 1.0f);
    }

    /** Samples of the fade: the 20 ms glide and the block it ends in. */
    size_t fadeSamples() const { return (size_t) (0.02 * sampleRate) + (size_t) blockSize; }

    // The sine's own largest step at 110 Hz and half scale, with room for the glide's share.
    static constexpr float sineStep = (float) (0.5 * twoPi * 110.0 / defaultSampleRate) * 1.05f;
};
} // namespace

TEST_F (TunerMute, silencesTheOutputWithAFadeWhileMetersAndTunerCarryOn)
{
    run (sine (110.0, 0.5f, 0.5));
    set (ParameterIds::tunerMute, 1.0f);
    const auto output = run (sine (110.0, 0.5f, 1.0));

    // A glide down, no click, then exact silence.
    EXPECT_LE (largestStep (output, 0, fadeSamples()), sineStep);
    EXPECT_GT (std::abs (output[(size_t) blockSize / 2]), 0.0f) << "the output went silent without a fade";
    EXPECT_TRUE (std::all_of (output.begin() + (long) fadeSamples(), output.end(), [] (float s) { return s == 0.0f; }));

    // What the strip plays is still measured and the tuner still reads it.
    EXPECT_NEAR (processor.inputLevelDb.load(), -6.02f, 0.1f);
    EXPECT_NEAR (processor.outputLevelDb.load(), -6.02f, 0.1f);
    EXPECT_NEAR (1200.0 * std::log2 (processor.tunerFrequency.load() / 110.0), 0.0, 1.0);
}

TEST_F (TunerMute, unmutingFadesBackToExactlyTheUnmutedOutput)
{
    set (ParameterIds::tunerMute, 1.0f);
    run (sine (110.0, 0.5f, 0.5));
    set (ParameterIds::tunerMute, 0.0f);
    const auto input = sine (110.0, 0.5f, 0.5);
    const auto output = run (input);

    EXPECT_LE (largestStep (output, 0, fadeSamples()), sineStep);
    EXPECT_EQ (output[0], 0.0f);

    // After the glide the output is the input itself again (every section is off, the output gain is 0 dB).
    for (auto i = fadeSamples(); i < output.size(); ++i)
        ASSERT_EQ (output[i], input[i]) << "at sample " << i;
}

TEST_F (TunerMute, doesNothingWhileTheTunerIsOff)
{
    set (ParameterIds::tunerOn, 0.0f);
    set (ParameterIds::tunerMute, 1.0f);
    const auto input = sine (110.0, 0.5f, 0.5);
    const auto output = run (input);
    EXPECT_EQ (output, input);

    // Switching the tuner on with the mute armed fades the output out.
    set (ParameterIds::tunerOn, 1.0f);
    const auto muted = run (input);
    EXPECT_LE (largestStep (muted, 0, fadeSamples()), sineStep);
    EXPECT_EQ (muted.back(), 0.0f);
}

TEST_F (TunerMute, silencesTheSpeakersWhileTheTakeAndItsMeterHaveTheStripsSound)
{
    recording_test::ScratchHome scratch;
    set (ParameterIds::output, -6.0f);
    set (ParameterIds::tunerMute, 1.0f);
    run (sine (110.0, 0.5f, 0.2)); // past the fade
    processor.recordEngine.setDiTakeEnabled (true);

    ASSERT_TRUE (processor.recordEngine.startRecording (sampleRate));
    const auto speakers = run (sine (110.0, 0.5f, 1.0));
    // The record meter shows what the take holds: the strip's output, 6 dB under the input.
    EXPECT_NEAR (processor.outputLevelDb.load(), -12.04f, 0.1f);
    processor.recordEngine.stopRecording();

    EXPECT_TRUE (std::all_of (speakers.begin(), speakers.end(), [] (float s) { return s == 0.0f; }));

    const auto takes = recording_test::filesWithSuffix (scratch.stripFolder(), ".ogg");
    ASSERT_EQ (takes.size(), 1) << processor.recordEngine.getLastError();
    const auto take = recording_test::decodeOgg (takes[0]);
    ASSERT_TRUE (take.opened);
    EXPECT_NEAR ((double) take.lengthFrames / sampleRate, 1.0, 0.02);

    std::unique_ptr<juce::AudioFormatReader> diReader (
        juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (processor.recordEngine.getDiFile()), true));
    ASSERT_NE (diReader, nullptr);
    juce::AudioBuffer<float> di (1, (int) diReader->lengthInSamples);
    ASSERT_TRUE (diReader->read (&di, 0, di.getNumSamples(), 0, true, false));

    // The take is the strip's sound normalised to -1 dBFS, the DI the raw input at -6 dBFS: the same tone,
    // sample for sample, at the ratio of their peaks.
    const auto frames = juce::jmin (take.audio.getNumSamples(), di.getNumSamples());
    ASSERT_GT (frames, (int) (0.9 * sampleRate));
    const auto takePeak = take.audio.getMagnitude (0, frames);
    const auto diPeak = di.getMagnitude (0, frames);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (takePeak), -1.0f, 0.5f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (diPeak), -6.02f, 0.1f);
    EXPECT_GT (recording_test::correlation (take.audio.getReadPointer (0), di.getReadPointer (0), frames), 0.999);
    EXPECT_NEAR (recording_test::rms (take.audio.getReadPointer (0), frames)
                     / recording_test::rms (di.getReadPointer (0), frames),
                 (double) (recording_test::normalisedPeak / diPeak), 0.05);
}
