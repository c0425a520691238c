#include "pitchshift/ShifterTestSignals.h"
#include "processor/ParameterIds.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ShifterTestSignals;

namespace
{
constexpr int blockSize = 256;

/** A processor whose other stages are all off, so that only the downtune slot shapes channel 0. */
class DowntuneSlot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* id :
             { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn })
            set (id, 0.0f);
        processor.prepareToPlay (48000.0, blockSize);
    }

    void set (const char* id, float normalisedValue)
    {
        processor.apvts.getParameter (id)->setValueNotifyingHost (normalisedValue);
    }

    /** Runs one block of input through the processor and returns both output channels. */
    std::pair<std::vector<float>, std::vector<float>> processBlock (const float* input, int count)
    {
        juce::AudioBuffer<float> buffer (2, count);
        buffer.clear();
        buffer.copyFrom (0, 0, input, count);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return { { buffer.getReadPointer (0), buffer.getReadPointer (0) + count },
                 { buffer.getReadPointer (1), buffer.getReadPointer (1) + count } };
    }

    /** What the shifter alone, configured as the processor configures it, makes of the input. */
    static std::vector<float> referenceShift (const std::vector<float>& input)
    {
        SpectralPitchShifter shifter;
        configureForDowntune (shifter);
        return shift (shifter, input, blockSize);
    }

    QuorleBassStripAudioProcessor processor;
};
} // namespace

TEST_F (DowntuneSlot, offPassesTheInputWithoutDelay)
{
    const auto input = bassLine (48000.0, 40 * blockSize);

    for (int start = 0; start < (int) input.size(); start += blockSize)
    {
        SCOPED_TRACE (start);
        const auto [left, right] = processBlock (input.data() + start, blockSize);
        ASSERT_EQ (left, std::vector<float> (input.begin() + start, input.begin() + start + blockSize));
        ASSERT_EQ (right, left);
    }
}

TEST_F (DowntuneSlot, onReplacesBothChannelsWithTheShiftersOutput)
{
    set (ParameterIds::downTuneOn, 1.0f);
    const auto input = bassLine (48000.0, 40 * blockSize);
    const auto expected = referenceShift (input);

    for (int start = 0; start < (int) input.size(); start += blockSize)
    {
        SCOPED_TRACE (start);
        const auto [left, right] = processBlock (input.data() + start, blockSize);
        ASSERT_EQ (left, std::vector<float> (expected.begin() + start, expected.begin() + start + blockSize));
        ASSERT_EQ (right, left);
    }

    EXPECT_EQ (processor.getLatencySamples(), 1024);
}

TEST_F (DowntuneSlot, switchingOnAfterALongTimeOffGivesTheShiftedSignalAtOnce)
{
    const auto input = bassLine (48000.0, 400 * blockSize);
    const auto expected = referenceShift (input);
    const auto switchBlock = 380;

    for (int block = 0; block < 400; ++block)
    {
        SCOPED_TRACE (block);
        if (block == switchBlock)
            set (ParameterIds::downTuneOn, 1.0f);

        const auto* in = input.data() + block * blockSize;
        const auto [left, right] = processBlock (in, blockSize);
        const auto* reference = block < switchBlock ? in : expected.data() + block * blockSize;
        ASSERT_EQ (left, std::vector<float> (reference, reference + blockSize));
    }
}

TEST_F (DowntuneSlot, blockLongerThanThePreparedSizePassesUnshifted)
{
    set (ParameterIds::downTuneOn, 1.0f);
    const auto input = bassLine (48000.0, 3 * blockSize);

    processBlock (input.data(), blockSize);
    const auto [left, right] = processBlock (input.data() + blockSize, 2 * blockSize);
    EXPECT_EQ (left, std::vector<float> (input.begin() + blockSize, input.end()));
    EXPECT_EQ (right, left);
}

TEST (DowntuneLatency, isReportedIn1024SamplesAndMillisecondsWhateverTheSwitch)
{
    const std::pair<double, double> cases[] = { { 48000.0, 21.333 }, { 44100.0, 23.220 }, { 96000.0, 10.667 } };

    for (const auto& [sampleRate, approximateMs] : cases)
    {
        for (const auto isOn : { false, true })
        {
            SCOPED_TRACE (juce::String (sampleRate) + (isOn ? " on" : " off"));
            QuorleBassStripAudioProcessor processor;
            processor.apvts.getParameter (ParameterIds::downTuneOn)->setValueNotifyingHost (isOn ? 1.0f : 0.0f);
            processor.prepareToPlay (sampleRate, 512);

            EXPECT_EQ (processor.getLatencySamples(), 1024);
            EXPECT_DOUBLE_EQ (processor.latencyMs.load(), 1024.0 * 1000.0 / sampleRate);
            EXPECT_NEAR (processor.latencyMs.load(), approximateMs, 0.001);
        }
    }
}
