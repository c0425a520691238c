#include "pitchshift/ShifterTestSignals.h"
#include "processor/ProcessorFixture.h"

#include <vector>

namespace
{
/** A processor whose other sections are all off, so that only the downtune slot shapes the signal. */
class DowntuneSlot : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        allSectionsOff();
        ProcessorFixture::SetUp();
    }

    /** What the shifter alone, configured as the processor configures it, makes of the input. */
    std::vector<float> referenceShift (const std::vector<float>& input) const
    {
        SpectralPitchShifter shifter;
        ShifterTestSignals::configureForDowntune (shifter);
        return ShifterTestSignals::shift (shifter, input, blockSize);
    }

    std::vector<float> bassLine (int blocks) const
    {
        return ShifterTestSignals::bassLine (sampleRate, blocks * blockSize);
    }
};
} // namespace

TEST_F (DowntuneSlot, offPassesTheInputWithoutDelay)
{
    const auto input = bassLine (40);
    EXPECT_EQ (run (input), input);
}

TEST_F (DowntuneSlot, onPutsTheShiftersOutputInPlaceOfTheInput)
{
    set (ParameterIds::downTuneOn, 1.0f);
    const auto input = bassLine (40);
    EXPECT_EQ (run (input), referenceShift (input));
    EXPECT_EQ (processor.getLatencySamples(), 1024);
}

TEST_F (DowntuneSlot, switchingOnAfterALongTimeOffGivesTheShiftedSignalAtOnce)
{
    const auto input = bassLine (400);
    const auto expected = referenceShift (input);
    const auto switchAt = input.begin() + 380 * blockSize;

    EXPECT_EQ (run ({ input.begin(), switchAt }), std::vector<float> (input.begin(), switchAt));

    set (ParameterIds::downTuneOn, 1.0f);
    EXPECT_EQ (run ({ switchAt, input.end() }),
               std::vector<float> (expected.begin() + 380 * blockSize, expected.end()));
}

TEST_F (DowntuneSlot, blockLongerThanThePreparedSizePassesUnshifted)
{
    set (ParameterIds::downTuneOn, 1.0f);
    const auto input = bassLine (3);
    run ({ input.begin(), input.begin() + blockSize });

    juce::AudioBuffer<float> buffer (2, 2 * blockSize);
    buffer.clear();
    buffer.copyFrom (0, 0, input.data() + blockSize, 2 * blockSize);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + 2 * blockSize),
               std::vector<float> (input.begin() + blockSize, input.end()));
}

TEST_F (DowntuneSlot, latencyIs1024SamplesAndReportedInMillisecondsWhateverTheSwitch)
{
    const std::pair<double, double> cases[] = { { 48000.0, 21.333 }, { 44100.0, 23.220 }, { 96000.0, 10.667 } };

    for (const auto& [rate, approximateMs] : cases)
    {
        for (const auto isOn : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (isOn ? " on" : " off"));
            set (ParameterIds::downTuneOn, isOn ? 1.0f : 0.0f);
            prepare (rate, 512);

            EXPECT_EQ (processor.getLatencySamples(), 1024);
            EXPECT_DOUBLE_EQ (processor.latencyMs.load(), 1024.0 * 1000.0 / rate);
            EXPECT_NEAR (processor.latencyMs.load(), approximateMs, 0.001);
        }
    }
}

TEST (DowntuneLatency, isKnownBeforeTheFirstPrepare)
{
    QuorleBassStripAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 1024);
}
