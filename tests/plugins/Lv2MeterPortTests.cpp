/*
 * Runs the plug-in through a small LV2 host and checks what its meter ports read. The
 * parameterised test feeds the same samples to a plug-in instance and to a processor object,
 * compares their readings exactly, then compares them with values worked out from the tone. The
 * clip test drives a single instance through quiet, loud and silent stretches to time how long the
 * clip light stays on. In both, controls are set before the run that should use them, and meters
 * are read after it.
 */
#include "Lv2TestHost.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PluginTestSupport;
using Lv2Ports::Meter;

namespace
{
/** A steady tone (or silence at 0 Hz) with settings, and what the meter ports must read after a second of it. */
struct MeterCase
{
    // Becomes the end of the test's name, so it may hold just letters, digits and underscores.
    const char* name;
    float frequencyHz;
    float amplitude;
    // Control symbols with plain values; the same id addresses the plug-in's port and the
    // processor's parameter.
    std::vector<std::pair<const char*, float>> values;
    /** The tuner's expected reading in Hz (0: no pitch) and cents; NaN cents: not checked. */
    float tunerHz;
    float cents;
    /** Smallest gain reduction expected, dB. */
    float minimumReductionDb;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of MeterCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo (const MeterCase& meterCase, std::ostream* os)
{
    *os << meterCase.name;
}

// The index counts from the start of the tone, not of the block, which keeps the phase continuous
// across blocks. The phase is worked out in double to stay exact at large indices.
float toneSample (const MeterCase& meterCase, int index)
{
    return meterCase.amplitude
         * (float) std::sin (juce::MathConstants<double>::twoPi * meterCase.frequencyHz * index / sampleRateHz);
}

class Lv2MeterPorts : public ::testing::TestWithParam<MeterCase>
{
protected:
    Lv2Host host;
};
} // namespace

TEST_P (Lv2MeterPorts, readWhatTheProcessorPublishesForTheSameAudio)
{
    const auto& meterCase = GetParam();
    ASSERT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host);
    ASSERT_NE (instance.handle, nullptr);

    QuorleBassStripAudioProcessor reference;
    reference.setDryPath (DowntuneStage::DryPath::alignedWithShifter);
    reference.setRateAndBufferSizeDetails (sampleRateHz, blockSamples);
    reference.prepareToPlay (sampleRateHz, blockSamples);

    for (const auto& [id, value] : meterCase.values)
    {
        instance.setControl (id, value);
        setParameter (reference, id, value);
    }

    juce::AudioBuffer<float> block (2, blockSamples);
    juce::MidiBuffer midi;
    // Whole blocks, rounded down: 48000 Hz with blocks of 512 would give 93 blocks, or 47616
    // samples.
    const auto numBlocks = (int) sampleRateHz / blockSamples;

    for (int b = 0; b < numBlocks; ++b)
    {
        // processBlock writes its output over the input, so channel 1 would otherwise still hold
        // the previous block's output.
        block.clear();
        for (int i = 0; i < blockSamples; ++i)
        {
            const auto sample = toneSample (meterCase, b * blockSamples + i);
            instance.in[(size_t) i] = sample;
            block.setSample (0, i, sample);
        }

        instance.run();
        reference.processBlock (block, midi);
    }

    // The same processor behind both, so the same readings to the bit.
    EXPECT_EQ (instance.meter (Meter::tunerFrequency), reference.tunerFrequency.load());
    EXPECT_EQ (instance.meter (Meter::inputLevel), reference.inputLevelDb.load());
    EXPECT_EQ (instance.meter (Meter::gainReduction), reference.gainReductionDb.load());
    EXPECT_EQ (instance.meter (Meter::outputLevel), reference.outputLevelDb.load());
    EXPECT_EQ (instance.meter (Meter::outputClip), 0.0f);

    // And readings a player would expect from the tone itself.
    const auto expectedInputDb = meterCase.amplitude > 0.0f ? 20.0f * std::log10 (meterCase.amplitude) : -80.0f;
    EXPECT_NEAR (instance.meter (Meter::inputLevel), expectedInputDb, 0.1f);
    EXPECT_NEAR (instance.meter (Meter::tunerFrequency), meterCase.tunerHz, 0.3f);
    // NaN has to be skipped here, as EXPECT_NEAR fails for it whatever the reading.
    if (! std::isnan (meterCase.cents))
    {
        EXPECT_NEAR (instance.meter (Meter::tunerCents), meterCase.cents, 3.0f);
    }
    EXPECT_GE (instance.meter (Meter::gainReduction), meterCase.minimumReductionDb);

    if (meterCase.tunerHz == 0.0f)
    {
        // Without a pitch the cents must be exactly 0, not merely within the 3 cents allowed
        // above.
        EXPECT_EQ (instance.meter (Meter::tunerCents), 0.0f);
    }
}

// Cents follow from 1200 * log2 (f / note): 111.6 Hz against A2 at 110 Hz gives 25.0, and 40.6 Hz
// against E1 at about 41.2 Hz gives -25.5.
INSTANTIATE_TEST_SUITE_P (
    Tones, Lv2MeterPorts,
    ::testing::Values (
        MeterCase { "tunedA2", 110.0f, 0.5f, { { "tunerOn", 1.0f } }, 110.0f, 0.0f, 0.0f },
        MeterCase { "quarterToneSharpA2", 111.6f, 0.5f, { { "tunerOn", 1.0f } }, 111.6f, 25.0f, 0.0f },
        MeterCase { "quarterToneFlatE1", 40.6f, 0.5f, { { "tunerOn", 1.0f } }, 40.6f, -25.5f, 0.0f },
        MeterCase { "tunerOff", 110.0f, 0.5f, { { "tunerOn", 0.0f } }, 0.0f, 0.0f, 0.0f },
        MeterCase { "silence", 0.0f, 0.0f, { { "tunerOn", 1.0f } }, 0.0f, 0.0f, 0.0f },
        MeterCase { "hardCompression",
                    110.0f,
                    0.5f,
                    { { "tunerOn", 1.0f }, { "compThreshold", -40.0f }, { "compRatio", 8.0f } },
                    110.0f,
                    0.0f,
                    6.0f }),
    [] (const ::testing::TestParamInfo<MeterCase>& param) { return std::string (param.param.name); });

//==============================================================================
TEST (Lv2MeterPortsClip, lightsWhenTheOutputReachesFullScaleAndHoldsForASecond)
{
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host);
    ASSERT_NE (instance.handle, nullptr);

    const auto runFor = [&instance] (double seconds, float amplitude)
    {
        // Rounds up to whole blocks, so a stretch is never shorter than asked. The sine restarts
        // at phase 0 on each call and has a period of about 209 samples.
        const auto numBlocks = (int) std::ceil (seconds * sampleRateHz / blockSamples);
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockSamples; ++i)
                instance.in[(size_t) i] = amplitude * (float) std::sin (0.03 * (b * blockSamples + i));
            instance.run();
        }
    };

    runFor (0.2, 0.1f);
    EXPECT_EQ (instance.meter (Meter::outputClip), 0.0f);

    // Loud enough that the output gain takes it past full scale, once the gain has glided there; the
    // compressor is off, so its settled reduction cannot hold the level under full scale.
    instance.setControl ("compressorOn", 0.0f);
    // 12 dB is a factor of about 3.98, which takes a peak of 0.9 to about 3.6.
    instance.setControl ("output", 12.0f);
    runFor (0.2, 0.9f);
    EXPECT_EQ (instance.meter (Meter::outputClip), 1.0f);

    instance.setControl ("output", 0.0f);
    runFor (0.8, 0.0f);
    EXPECT_EQ (instance.meter (Meter::outputClip), 1.0f) << "held for a second";
    // The output is already at its floor, so the light is on because it is held, not because of
    // new clipping. The next stretch brings the silence to at least 1.1 s, past the hold.
    EXPECT_EQ (instance.meter (Meter::outputLevel), -80.0f);

    runFor (0.3, 0.0f);
    EXPECT_EQ (instance.meter (Meter::outputClip), 0.0f);
}
