/*
 * Feeds signals through the whole processor and checks its bus layout, its output samples and the
 * levels it publishes for display. Tests set parameters, run a signal through the fixture, then
 * read the returned samples and the processor's atomics. Where two runs must match sample for
 * sample, prepare is called between them so that both start from the same state. Much of the
 * checking is exact equality, which holds because the same input and state must give the same
 * floats.
 */
#include "CaseNames.h"
#include "ProcessorFixture.h"

#include <limits>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    // Used as the test name's suffix, so it must be unique in the table and a valid gtest name.
    const char* name;
    // Factories rather than sets: a set held in a static table would outlive the framework's leak check.
    Set (*input)();
    Set (*output)();
    bool isSupported;
};

void PrintTo (const LayoutCase& layoutCase, std::ostream* out)
{
    *out << layoutCase.name;
}

class BusLayout : public ::testing::TestWithParam<LayoutCase>
{
};

// Negating it flips the sign bit and still gives a NaN, which the fault table below uses as a
// separate case.
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST_P (BusLayout, onlyMonoInStereoOutIsSupported)
{
    const auto& layoutCase = GetParam();
    QuorleBassStripAudioProcessor processor;
    // Holds one set for each direction because JUCE rejects a layout whose bus counts differ from
    // the processor's before asking the processor itself. A disabled bus still counts as a bus.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (layoutCase.input());
    layout.outputBuses.add (layoutCase.output());
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), layoutCase.isSupported);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, BusLayout, ::testing::Values (
    LayoutCase { "monoToStereo",      &Set::mono,     &Set::stereo,    true },
    LayoutCase { "stereoToStereo",    &Set::stereo,   &Set::stereo,    false },
    LayoutCase { "monoToMono",        &Set::mono,     &Set::mono,      false },
    LayoutCase { "stereoToMono",      &Set::stereo,   &Set::mono,      false },
    LayoutCase { "disabledToStereo",  &Set::disabled, &Set::stereo,    false },
    LayoutCase { "monoToDisabled",    &Set::mono,     &Set::disabled,  false },
    LayoutCase { "monoToSurround",    &Set::mono,     &Set::create5point1, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

TEST (ProcessorIdentity, startsWithOneMonoInputBusAndOneStereoOutputBus)
{
    QuorleBassStripAudioProcessor processor;
    // The counts are asserted first because getBus returns null for an index that does not exist.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getName(), "Quorle Bass Strip");
    EXPECT_FALSE (processor.acceptsMidi() || processor.producesMidi() || processor.isMidiEffect());
}

//==============================================================================
using ProcessorChain = ProcessorFixture;

TEST_F (ProcessorChain, silenceWithDefaultsReadsFloorLevelsNoReductionAndNoClip)
{
    const auto output = run (std::vector<float> (48000, 0.0f));

    // Exact zero, not merely quiet: with default settings no section may add an offset or noise of
    // its own.
    for (auto sample : output)
        ASSERT_EQ (sample, 0.0f);
    // Silence is published as a finite floor of -80 dB instead of minus infinity.
    EXPECT_EQ (processor.inputLevelDb.load(), -80.0f);
    EXPECT_EQ (processor.compInputLevelDb.load(), -80.0f);
    EXPECT_EQ (processor.outputLevelDb.load(), -80.0f);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
    EXPECT_FALSE (processor.outputClipped.load());
}

TEST_F (ProcessorChain, publishesInputGateAndOutputPeaksOfTheLastBlock)
{
    allSectionsOff();
    set (ParameterIds::gateOn, 1.0f);
    // The input of 0.5 is about -6 dB, well above this threshold, so the gate stays open and
    // applies just its gain.
    set (ParameterIds::gateThreshold, -40.0f);
    set (ParameterIds::gateGain, -6.0f);
    set (ParameterIds::output, -3.0f);

    runConstant (0.5f, blockSize);

    const auto inputDb = juce::Decibels::gainToDecibels (0.5f);
    EXPECT_NEAR (processor.inputLevelDb.load(), inputDb, 1.0e-4f);
    // The levels follow the chain: about -6.02 dB at the input, -12.02 after the gate's -6 dB, and
    // -15.02 after the output's further -3 dB.
    EXPECT_NEAR (processor.compInputLevelDb.load(), inputDb - 6.0f, 1.0e-3f);
    EXPECT_NEAR (processor.outputLevelDb.load(), inputDb - 9.0f, 1.0e-3f);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
}

TEST_F (ProcessorChain, clipLatchSetsAtFullScaleAndHoldsUntilPrepare)
{
    allSectionsOff();

    runConstant (0.999f, blockSize);
    EXPECT_FALSE (processor.outputClipped.load()) << "below full scale";

    auto input = std::vector<float> ((size_t) blockSize, 0.0f);
    // A negative sample of exactly 1.0 in magnitude must count, so the latch compares the absolute
    // value and includes full scale itself.
    input[100] = -1.0f;
    run (input);
    EXPECT_TRUE (processor.outputClipped.load()) << "a single sample at full scale";

    // The level falls back to the floor while the latch stays set, which shows that the two are
    // kept separately.
    run (std::vector<float> (48000, 0.0f));
    EXPECT_TRUE (processor.outputClipped.load()) << "silence afterwards";
    EXPECT_EQ (processor.outputLevelDb.load(), -80.0f);

    // Stands in for the editor's reset. The block at 0.5 that follows must not set the latch
    // again.
    processor.outputClipped = false;
    run (std::vector<float> ((size_t) blockSize, 0.5f));
    EXPECT_FALSE (processor.outputClipped.load()) << "after the editor cleared it";

    // Sets the latch once more, so that the prepare below has something to clear.
    run (std::vector<float> ((size_t) blockSize, 1.5f));
    ASSERT_TRUE (processor.outputClipped.load());
    prepare (sampleRate, blockSize);
    EXPECT_FALSE (processor.outputClipped.load()) << "after prepareToPlay";
    EXPECT_EQ (processor.outputLevelDb.load(), -80.0f);
    EXPECT_EQ (processor.inputLevelDb.load(), -80.0f);
}

TEST_F (ProcessorChain, clipLatchReadsTheOutputAfterTheOutputGain)
{
    allSectionsOff();
    set (ParameterIds::output, -6.0f);
    // 1.5 at -6 dB comes out at about 0.75. A latch that read the signal before the output gain
    // would be set here.
    runConstant (1.5f, blockSize);
    EXPECT_FALSE (processor.outputClipped.load());
    // The output gain glides to its new value over 20 ms; after that, 0.6 at +6 dB is past full scale.
    set (ParameterIds::output, 6.0f);
    // 0.6 reaches full scale once the gain passes about +4.4 dB, and the four blocks give the
    // glide time to get there.
    runConstant (0.6f, 4 * blockSize);
    EXPECT_TRUE (processor.outputClipped.load());
}

TEST_F (ProcessorChain, outputChannelsAreIdenticalWhateverChannelOneHeldBefore)
{
    set (ParameterIds::gateThreshold, -30.0f);
    set (ParameterIds::drive, 18.0f);
    set (ParameterIds::mix, 60.0f);
    set (ParameterIds::bass, 9.0f);
    set (ParameterIds::treble, -7.0f);

    const auto input = pluck (1.0);
    std::mt19937 random (7);
    // Channel one is refilled with new noise before each block, so any of it that leaked into the
    // result would make the two channels differ.
    std::uniform_real_distribution<float> junk (-4.0f, 4.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Only whole blocks are run; a shorter remainder at the end of the input is left out.
    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (1, i, junk (random));

        processor.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "sample " << start + (size_t) i;
    }
    // Two silent channels would also be identical, so this makes sure that a real signal came
    // through.
    EXPECT_GT (processor.outputLevelDb.load(), -40.0f);
}

TEST_F (ProcessorChain, oneChannelBufferGivesTheSameSignalAsChannelZeroOfTwo)
{
    const auto input = pluck (1.0);
    const auto stereo = run (input);

    // Clears what the stereo run left in the chain; otherwise the second run would start from a
    // different state and exact equality would fail.
    prepare (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (0, i), stereo[start + (size_t) i]) << "sample " << start + (size_t) i;
    }
}

TEST_F (ProcessorChain, nonFiniteInputSamplesActAsSilenceAndLeaveNoTrace)
{
    set (ParameterIds::bass, 12.0f);
    set (ParameterIds::treble, 12.0f);

    auto input = pluck (1.0);
    auto cleaned = input;
    // Covers the very first sample, single faults, and two neighbouring infinities of opposite
    // sign, whose sum would be a NaN.
    const std::pair<size_t, float> faults[] = {
        { 0, quietNaN }, { 300, infinity }, { 301, -infinity }, { 5000, -quietNaN }, { 12799, quietNaN }
    };
    for (const auto& [index, value] : faults)
    {
        input[index] = value;
        // The reference run gets a plain zero at each faulty position, which defines what acting
        // as silence means here.
        cleaned[index] = 0.0f;
    }

    const auto expected = run (cleaned);
    prepare (sampleRate, blockSize);
    const auto output = run (input);

    for (size_t i = 0; i < output.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (output[i])) << "sample " << i;
        // Every sample is compared, not just the faulty ones, because a NaN caught in a recursive
        // filter would spoil everything after it.
        ASSERT_EQ (output[i], expected[i]) << "sample " << i;
    }
    EXPECT_TRUE (std::isfinite (processor.inputLevelDb.load()));
    EXPECT_TRUE (std::isfinite (processor.gainReductionDb.load()));
    EXPECT_TRUE (std::isfinite (processor.outputLevelDb.load()));
}

TEST_F (ProcessorChain, hugeFiniteInputSamplesAreHeldAtTheInputLimit)
{
    constexpr float largest = std::numeric_limits<float>::max();
    // The limit is 64 in both directions: 64.5 is pulled back to 64, while 64.0 itself and -63.5
    // pass unchanged.
    const std::pair<float, float> inAndOut[] = { { 1.0e38f, 64.0f },  { -1.0e38f, -64.0f }, { largest, 64.0f },
                                                 { -largest, -64.0f }, { 64.5f, 64.0f },     { 64.0f, 64.0f },
                                                 { -63.5f, -63.5f },   { 0.5f, 0.5f } };

    // With every section off and the output at 0 dB, the chain passes its (limited) input straight through.
    allSectionsOff();
    std::vector<float> input, expected;
    for (const auto& [in, out] : inAndOut)
    {
        input.push_back (in);
        expected.push_back (out);
    }
    EXPECT_EQ (run (input), expected);

    // Through the whole chain a huge sample acts exactly like one at the limit.
    set (ParameterIds::gateOn, 1.0f);
    set (ParameterIds::compressorOn, 1.0f);
    set (ParameterIds::distortionOn, 1.0f);
    set (ParameterIds::eqOn, 1.0f);
    set (ParameterIds::bass, 12.0f);
    auto huge = pluck (0.5);
    auto limited = huge;
    for (const auto index : { 10, 2000, 2001, 9000 })
    {
        // Even positions get the positive value and 2001 the negative one, so samples 2000 and
        // 2001 swing from one limit straight to the other.
        huge[(size_t) index] = index % 2 == 0 ? 1.0e38f : -1.0e38f;
        limited[(size_t) index] = index % 2 == 0 ? 64.0f : -64.0f;
    }

    // Preparing before each run also drops the state left by the short passthrough run above.
    prepare (sampleRate, blockSize);
    const auto fromLimited = run (limited);
    prepare (sampleRate, blockSize);
    const auto fromHuge = run (huge);
    for (size_t i = 0; i < fromHuge.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (fromHuge[i])) << "sample " << i;
        ASSERT_EQ (fromHuge[i], fromLimited[i]) << "sample " << i;
    }
}

TEST_F (ProcessorChain, emptyBlockChangesNothingAndPublishesFloorLevels)
{
    // Two channels with no samples, as a host may send; the peak of nothing must read as the floor
    // and not as an old value.
    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.outputLevelDb.load(), -80.0f);
    EXPECT_FALSE (processor.outputClipped.load());
}

//==============================================================================
class OutputGain : public ProcessorFixture,
                   public ::testing::WithParamInterface<float>
{
};

TEST_P (OutputGain, scalesTheSignalByItsDecibels)
{
    const auto gainDb = GetParam();
    allSectionsOff();
    set (ParameterIds::output, gainDb);

    // The amplitude of 0.25 suits the whole range: +12 dB brings it to about 0.995, just under
    // full scale, and -24 dB leaves a peak near -36 dB, far above the -80 dB floor.
    const auto input = sine (110.0, 0.25f, 0.1);
    const auto output = run (input);
    // Amplitude ratio from decibels: 3.5 dB gives about 1.496 and -6 dB about 0.501.
    const auto gain = std::pow (10.0f, gainDb / 20.0f);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (output[i], input[i] * gain, 1.0e-6f) << "sample " << i;
    // Input and output peaks come from the same samples, so their difference in decibels has to be
    // the gain itself.
    EXPECT_NEAR (processor.outputLevelDb.load(), processor.inputLevelDb.load() + gainDb, 1.0e-3f);
}

// A gtest name cannot contain a minus sign or a decimal point, so values such as -6 and 3.5 go
// through a helper instead of being printed directly.
INSTANTIATE_TEST_SUITE_P (Processor, OutputGain, ::testing::Values (-24.0f, -6.0f, 0.0f, 3.5f, 12.0f),
                          [] (const ::testing::TestParamInfo<float>& param)
                          { return CaseNames::number (param.param) + "dB"; });
