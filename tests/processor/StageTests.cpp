/*
 * Runs signals with known answers through the gate, the compressor and the distortion, with at
 * most one of them switched on at a time, and checks the output or the published meter values
 * against closed formulas. Tests begin from allSectionsOff, switch on what they need and call run
 * or runConstant. The processor keeps its state between those calls, so their order matters: the
 * tests that switch a section on again depend on what earlier runs left behind. Case structs feed
 * the parameterised suites, and their PrintTo functions make failures readable.
 */
#include "CaseNames.h"
#include "ProcessorFixture.h"

namespace
{
// 20 dB are a factor of ten in amplitude, so -6 dB gives about 0.501. Written out here, it checks
// the processor's levels without relying on JUCE's conversion.
float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

struct GateCase
{
    double sampleRate;
    float releaseMs;
    float gateGainDb;
};

void PrintTo (const GateCase& c, std::ostream* os)
{
    *os << "release " << c.releaseMs << " ms, gain " << c.gateGainDb << " dB at " << c.sampleRate << " Hz";
}

class GateRelease : public ProcessorFixture,
                    public ::testing::WithParamInterface<GateCase>
{
};
} // namespace

//==============================================================================
TEST_P (GateRelease, fallsToOneOverEAfterTheReleaseTimeAndKeepsFalling)
{
    const auto [rate, releaseMs, gateGainDb] = GetParam();
    SCOPED_TRACE (testing::Message() << rate << " Hz, " << releaseMs << " ms, " << gateGainDb << " dB");
    // SetUp has already prepared at the default rate; this prepares again at the case's rate, on
    // which the length of the release in samples depends.
    prepare (rate, 256);
    allSectionsOff();
    set (ParameterIds::gateOn, 1.0f);
    set (ParameterIds::gateThreshold, -40.0f);
    set (ParameterIds::gateRelease, releaseMs);
    set (ParameterIds::gateGain, gateGainDb);

    // One sample above the threshold opens the gate; a steady level 20 dB below it lets it close.
    const auto releaseSamples = (size_t) std::lround (rate * releaseMs * 0.001);
    constexpr float quiet = 0.001f;
    // The extra sample makes index 3 * releaseSamples, the last one read below, valid. At 48 kHz
    // and 20 ms the release is 960 samples and the input 2881.
    std::vector<float> input (3 * releaseSamples + 1, quiet);
    input[0] = 0.5f;
    const auto output = run (input);
    const auto level = dbToGain (gateGainDb);

    EXPECT_NEAR (output[0], 0.5f * level, 1.0e-6f) << "opens at once";
    // Dividing by the quiet input and the gate gain leaves the gate's own envelope, which has to
    // be about 0.368, 0.135 and 0.050 after one, two and three release times.
    EXPECT_NEAR (output[releaseSamples] / (quiet * level), std::exp (-1.0f), 2.0e-3f);
    EXPECT_NEAR (output[2 * releaseSamples] / (quiet * level), std::exp (-2.0f), 2.0e-3f);
    EXPECT_NEAR (output[3 * releaseSamples] / (quiet * level), std::exp (-3.0f), 2.0e-3f);
    // From sample 1 on the input is constant, so each strict fall comes from the closing gate. The
    // loop starts at 2 to leave out the loud opening sample.
    for (size_t i = 2; i < output.size(); ++i)
        ASSERT_LT (output[i], output[i - 1]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Processor, GateRelease,
                          ::testing::Values (GateCase { 48000.0, 20.0f, 0.0f }, GateCase { 48000.0, 150.0f, 6.0f },
                                             GateCase { 44100.0, 500.0f, -12.0f }, GateCase { 96000.0, 75.0f, 0.0f }),
                          [] (const ::testing::TestParamInfo<GateCase>& param)
                          {
                              return "release" + CaseNames::number (param.param.releaseMs) + "msGain"
                                   + CaseNames::number (param.param.gateGainDb) + "dBAt"
                                   + CaseNames::number (param.param.sampleRate);
                          });

using NoiseGate = ProcessorFixture;

// Leaves the threshold at its default, which has to lie above the input of 0.001, or -60 dB. The
// comparison with zero is exact: a closed gate lets nothing through, not even a faint remainder.
TEST_F (NoiseGate, startsClosedAfterPrepare)
{
    allSectionsOff();
    set (ParameterIds::gateOn, 1.0f);
    for (auto sample : runConstant (0.001f, 1024))
        ASSERT_EQ (sample, 0.0f);
}

TEST_F (NoiseGate, opensOnTheFirstSampleAtTheThresholdButNotJustBelowIt)
{
    allSectionsOff();
    set (ParameterIds::gateOn, 1.0f);
    set (ParameterIds::gateThreshold, -40.0f);
    // Read back from the parameter because the trip through the normalised range may round the
    // value. The test needs the very float the gate compares with, or "at the threshold" could
    // land just below it.
    const auto threshold = juce::Decibels::decibelsToGain (valueOf (ParameterIds::gateThreshold));

    std::vector<float> input (2048, 0.0f);
    // The sample just below has to come first, while the gate is still closed; after an opening
    // the release would let it through. The second one is negative, so the gate must judge by
    // magnitude.
    input[1000] = threshold * 0.999f;
    input[1500] = -threshold;
    const auto output = run (input);

    EXPECT_EQ (output[1000], 0.0f);
    EXPECT_EQ (output[1500], -threshold);
}

TEST_F (NoiseGate, steadyInputAboveTheThresholdPassesAtGateGainWithinOneStepOfRipple)
{
    allSectionsOff();
    set (ParameterIds::gateOn, 1.0f);
    set (ParameterIds::gateGain, -6.0f);
    set (ParameterIds::gateRelease, 20.0f);
    const auto level = dbToGain (-6.0f);
    // The gate's factor per sample: 20 ms at 48 kHz are 960 samples, so exp (-1/960) is about
    // 0.99896. The level may therefore sag by roughly 0.1 % before the gate opens fully again.
    const auto releaseCoeff = std::exp (-1.0f / (48000.0f * 0.02f));

    for (auto sample : runConstant (0.3f, 4096))
    {
        ASSERT_LE (sample, 0.3f * level * 1.000001f);
        ASSERT_GE (sample, 0.3f * level * releaseCoeff * 0.999999f);
    }
}

TEST_F (NoiseGate, switchedOnAgainStartsClosedLikeAFreshGateAndFadesIn)
{
    allSectionsOff();
    set (ParameterIds::gateOn, 1.0f);
    set (ParameterIds::gateRelease, 20.0f);
    runConstant (0.3f, 4096);

    // Off, the gate is left open on a loud signal; switched on again below the threshold, it starts from
    // its reset state, closed, and the switch fades from the dry signal to the gated one.
    set (ParameterIds::gateOn, 0.0f);
    runConstant (0.3f, 2048);
    set (ParameterIds::gateOn, 1.0f);
    const auto output = runConstant (0.001f, 2048);

    const auto fade = (size_t) std::lround (GainRamp::rampSeconds * sampleRate);
    // The gated signal is silent, so only the dry share is heard. It has already dropped by 1 /
    // fade on the first sample, is one half at index fade / 2 - 1 and reaches zero at index fade -
    // 1, which is why the loop below can demand exact zeros.
    EXPECT_NEAR (output[0], 0.001f * (1.0f - 1.0f / (float) fade), 1.0e-9f) << "the fade starts from the dry signal";
    EXPECT_NEAR (output[fade / 2 - 1], 0.0005f, 1.0e-8f);
    for (auto i = fade; i < output.size(); ++i)
        ASSERT_EQ (output[i], 0.0f) << "sample " << i;
}

TEST_F (NoiseGate, gateGainHasNoEffectWhileTheGateIsOff)
{
    allSectionsOff();
    const auto input = pluck (0.2);
    set (ParameterIds::gateGain, -24.0f);
    const auto low = run (input);
    set (ParameterIds::gateGain, 12.0f);
    EXPECT_EQ (run (input), low);
    // Equal outputs alone could share some other change; matching the input shows that neither
    // gate gain, nor anything else in the chain, touches the signal.
    EXPECT_EQ (low, input);
}

//==============================================================================
namespace
{
// The expected reduction is the excess over the threshold times (1 - 1/ratio), or zero below the
// threshold. With -10 dB, a ratio of 4 and an input of -4 dB, that is 6 * 0.75 = 4.5 dB.
struct CompressorCase
{
    float thresholdDb, ratio, inputDb, makeUpDb;
    float reductionDb; // the compressor's true steady-state reduction
};

void PrintTo (const CompressorCase& c, std::ostream* os)
{
    *os << "threshold " << c.thresholdDb << " dB, ratio " << c.ratio << ", input " << c.inputDb << " dB, make-up "
        << c.makeUpDb << " dB";
}

class CompressorReading : public ProcessorFixture,
                          public ::testing::WithParamInterface<CompressorCase>
{
};
} // namespace

TEST_P (CompressorReading, readsTheSteadyStateReductionLimitedToTwentyFourDecibels)
{
    const auto& c = GetParam();
    SCOPED_TRACE (testing::Message() << c.thresholdDb << " dB, " << c.ratio << ":1, input " << c.inputDb << " dB");
    allSectionsOff();
    set (ParameterIds::compressorOn, 1.0f);
    set (ParameterIds::compThreshold, c.thresholdDb);
    set (ParameterIds::compRatio, c.ratio);
    set (ParameterIds::compGain, c.makeUpDb);

    // A steady level lets the envelope settle on it exactly, so the static curve shows.
    runConstant (dbToGain (c.inputDb), 48000);

    // The limit applies to the meter, not to the sound. With a reduction of 57 dB the reading
    // stops at 24, while the output still falls to 0 - 57 - 12 = -69 dB.
    EXPECT_NEAR (processor.gainReductionDb.load(), juce::jmin (24.0f, c.reductionDb), 0.01f);
    EXPECT_NEAR (processor.compInputLevelDb.load(), c.inputDb, 0.01f);
    EXPECT_NEAR (processor.outputLevelDb.load(), c.inputDb - c.reductionDb + c.makeUpDb, 0.01f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, CompressorReading, ::testing::Values (
    CompressorCase { -30.0f,  3.0f,   0.0f,   2.0f, 20.0f },
    CompressorCase { -20.0f,  2.0f,  -6.0f,   0.0f,  7.0f },
    CompressorCase { -10.0f,  4.0f,  -4.0f,  18.0f,  4.5f },
    CompressorCase { -60.0f, 20.0f,   0.0f, -12.0f, 57.0f },
    CompressorCase { -30.0f,  3.0f, -40.0f,   2.0f,  0.0f },
    CompressorCase {   0.0f,  1.0f,   6.0f,   0.0f,  0.0f }),
    [] (const ::testing::TestParamInfo<CompressorCase>& param)
    {
        const auto& c = param.param;
        return "threshold" + CaseNames::number (c.thresholdDb) + "Ratio" + CaseNames::number (c.ratio) + "Input"
             + CaseNames::number (c.inputDb) + "MakeUp" + CaseNames::number (c.makeUpDb);
    });
// clang-format on

using Compressor = ProcessorFixture;

TEST_F (Compressor, silentBlockReadsZero)
{
    allSectionsOff();
    set (ParameterIds::compressorOn, 1.0f);
    runConstant (1.0f, 4800);
    // Makes sure there was a reading to lose; otherwise the zero expected after the silent block
    // would prove nothing.
    ASSERT_GT (processor.gainReductionDb.load(), 10.0f);
    runConstant (0.0f, blockSize);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
}

TEST_F (Compressor, offReadsZeroAndIgnoresItsMakeUpGain)
{
    allSectionsOff();
    const auto input = pluck (0.2);
    set (ParameterIds::compGain, 18.0f);
    EXPECT_EQ (run (input), input);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
}

TEST_F (Compressor, switchedOnAgainStartsFromAFreshEnvelope)
{
    allSectionsOff();
    set (ParameterIds::compressorOn, 1.0f);

    // From a fresh envelope the 15 ms attack leaves the first block nearly uncompressed.
    runConstant (1.0f, blockSize);
    // One block of 256 samples lasts 5.3 ms, about a third of the attack. This reading is the
    // reference for the restart below.
    const auto freshReadingDb = processor.gainReductionDb.load();
    runConstant (1.0f, 48000);

    // Confirms that the envelope has settled on full scale. Resuming from it would read close to
    // 20 dB, far from the fresh reading, which is checked to be under 1 dB.
    ASSERT_NEAR (processor.gainReductionDb.load(), 20.0f, 0.01f);

    // Switched off and on again, it does not resume on the old envelope: the first block reads what a
    // freshly prepared compressor's does.
    set (ParameterIds::compressorOn, 0.0f);
    runConstant (0.0f, 48000);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
    set (ParameterIds::compressorOn, 1.0f);
    runConstant (1.0f, blockSize);

    EXPECT_LT (freshReadingDb, 1.0f);
    // Exact, because the same block from the same starting state must give the same reading; a
    // trace of the old envelope would show here.
    EXPECT_EQ (processor.gainReductionDb.load(), freshReadingDb);
}

//==============================================================================
namespace
{
struct DistortionCase
{
    float mixPercent, driveDb, distGainDb;
};

void PrintTo (const DistortionCase& c, std::ostream* os)
{
    *os << "mix " << c.mixPercent << " %, drive " << c.driveDb << " dB, gain " << c.distGainDb << " dB";
}

class Distortion : public ProcessorFixture,
                   public ::testing::WithParamInterface<DistortionCase>
{
};
} // namespace

TEST_P (Distortion, curveIsOddRisingAndBoundedByTheLevel)
{
    const auto& c = GetParam();
    SCOPED_TRACE (testing::Message() << "mix " << c.mixPercent << "%, drive " << c.driveDb << " dB, gain "
                                     << c.distGainDb << " dB");
    allSectionsOff();
    set (ParameterIds::distortionOn, 1.0f);
    set (ParameterIds::mix, c.mixPercent);
    set (ParameterIds::drive, c.driveDb);
    set (ParameterIds::distGain, c.distGainDb);

    // A slow ramp from -4 to +4, far past full scale, and its mirror image.
    std::vector<float> rising (4800), falling (rising.size());
    for (size_t i = 0; i < rising.size(); ++i)
    {
        rising[i] = -4.0f + 8.0f * (float) i / (float) (rising.size() - 1);
        falling[i] = -rising[i];
    }
    const auto up = run (rising);
    // Preparing again puts the second run on the same footing as the first, so that the two
    // outputs can be compared as exact mirror images.
    prepare (sampleRate, blockSize);
    const auto down = run (falling);

    const auto wet = c.mixPercent / 100.0f;
    const auto level = juce::Decibels::decibelsToGain (c.distGainDb);
    for (size_t i = 0; i < rising.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "input " << rising[i]);
        ASSERT_EQ (down[i], -up[i]) << "odd";
        if (i > 0)
        {
            // Equality is allowed because far from zero the saturated curve rounds to the same
            // float for neighbouring inputs.
            ASSERT_GE (up[i], up[i - 1]) << "rising";
        }
        // The wet part never leaves +-1 before the level; the dry part is the input itself.
        ASSERT_LE (std::abs (up[i]), level * ((1.0f - wet) * std::abs (rising[i]) + wet) * (1.0f + 1.0e-6f));
    }

    // Fully wet, the curve saturates towards the level, never past it; it starts with the drive's slope.
    if (c.mixPercent == 100.0f)
    {
        // The ramp starts at -4, so the output may fall short of the level by as much as tanh does
        // at 4 times the drive gain: about 0.0007 of the level at 0 dB drive, and practically
        // nothing at 12 dB and above.
        EXPECT_NEAR (std::abs (up.front()), level,
                     level * (1.0f - std::tanh (4.0f * juce::Decibels::decibelsToGain (c.driveDb))) + 1.0e-6f);
        // An input this small stays on the straight part of the curve, so output over input gives
        // the slope at zero. A drive of 24 dB and a gain of 6 dB make that about 15.85 * 2.0 =
        // 31.6.
        const auto nearZero = run ({ 1.0e-4f });
        EXPECT_NEAR (nearZero[0] / 1.0e-4f, juce::Decibels::decibelsToGain (c.driveDb) * level, 1.0e-3f * level);
    }
}

TEST_P (Distortion, dryMixGivesExactlyTheLevelTimesTheInput)
{
    const auto& c = GetParam();
    allSectionsOff();
    set (ParameterIds::distortionOn, 1.0f);
    set (ParameterIds::mix, 0.0f);
    set (ParameterIds::drive, c.driveDb);
    set (ParameterIds::distGain, c.distGainDb);

    const auto input = pluck (0.1);
    const auto output = run (input);
    // Uses the same JUCE conversion as the curve test above, since the comparison is exact. Any
    // share of the driven signal leaking in at 0 % mix would break it, whatever the drive.
    const auto level = juce::Decibels::decibelsToGain (c.distGainDb);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], input[i] * level) << "sample " << i;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, Distortion, ::testing::Values (
    DistortionCase {   0.0f, 24.0f,  -6.0f },
    DistortionCase {   0.0f,  0.0f,  12.0f },
    DistortionCase { 100.0f,  0.0f,   0.0f },
    DistortionCase { 100.0f, 24.0f,   6.0f },
    DistortionCase { 100.0f, 12.0f, -18.0f },
    DistortionCase {  50.0f,  5.0f,   0.0f }),
    [] (const ::testing::TestParamInfo<DistortionCase>& param)
    {
        const auto& c = param.param;
        return "mix" + CaseNames::number (c.mixPercent) + "Drive" + CaseNames::number (c.driveDb) + "Gain"
             + CaseNames::number (c.distGainDb);
    });
// clang-format on

using DistortionSwitch = ProcessorFixture;

TEST_F (DistortionSwitch, distortionGainHasNoEffectWhileTheDistortionIsOff)
{
    allSectionsOff();
    const auto input = pluck (0.2);
    // Both settings would change the signal plainly if the section were on: 12 dB is about four
    // times the amplitude. The output must still equal the input bit for bit.
    set (ParameterIds::distGain, 12.0f);
    set (ParameterIds::mix, 100.0f);
    EXPECT_EQ (run (input), input);
}
