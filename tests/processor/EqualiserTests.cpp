#include "ProcessorFixture.h"

namespace
{
struct BandCase
{
    const char* id;
    float gainDb;
    double frequencyHz;
    double expectedDb;
    double toleranceDb;
};

class EqualiserResponse : public ProcessorFixture,
                          public ::testing::WithParamInterface<std::tuple<double, BandCase>>
{
protected:
    void equaliserOnly()
    {
        allSectionsOff();
        set (ParameterIds::eqOn, 1.0f);
    }
};

// Shelf and peak responses from the bilinear designs: about the full gain below 80 Hz and above
// 3500 Hz, exactly the gain at the peaks' centres, and next to nothing an octave or more away.
// clang-format off
const BandCase bandCases[] = {
    { ParameterIds::bass,    12.0f,    30.0, 11.7,  0.4 },
    { ParameterIds::bass,    12.0f,  2000.0,  0.0,  0.05 },
    { ParameterIds::bass,   -12.0f,    30.0, -11.7, 0.4 },
    { ParameterIds::bass,   -12.0f,  2000.0,  0.0,  0.05 },
    { ParameterIds::lowMid,  12.0f,   300.0, 12.0,  0.05 },
    { ParameterIds::lowMid,  12.0f,    30.0,  0.25, 0.15 },
    { ParameterIds::middle, -12.0f,   900.0, -12.0, 0.05 },
    { ParameterIds::middle, -12.0f,    80.0, -0.2,  0.1 },
    { ParameterIds::treble, -12.0f, 12000.0, -11.9, 0.3 },
    { ParameterIds::treble, -12.0f,   200.0,  0.0,  0.05 },
    { ParameterIds::treble,  12.0f, 12000.0, 11.9,  0.3 },
};
// clang-format on
} // namespace

TEST_P (EqualiserResponse, bandGainShowsInTheMeasuredResponseOfASine)
{
    const auto& [rate, band] = GetParam();
    SCOPED_TRACE (testing::Message() << band.id << " " << band.gainDb << " dB at " << band.frequencyHz << " Hz, "
                                     << rate << " Hz");
    prepare (rate, 256);
    equaliserOnly();
    set (band.id, band.gainDb);

    const auto input = sine (band.frequencyHz, 0.1f, 1.0);
    const auto output = run (input);
    const auto settled = input.size() / 2;
    const auto responseDb =
        20.0
        * std::log10 (amplitudeAt (output, band.frequencyHz, settled) / amplitudeAt (input, band.frequencyHz, settled));

    EXPECT_NEAR (responseDb, band.expectedDb, band.toleranceDb);
}

INSTANTIATE_TEST_SUITE_P (Processor, EqualiserResponse,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::ValuesIn (bandCases)));

//==============================================================================
using Equaliser = EqualiserResponse;

TEST_F (Equaliser, flatGainsPassTheSignalUnchanged)
{
    equaliserOnly();
    const auto input = pluck (0.5);
    const auto output = run (input);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (output[i], input[i], 1.0e-5f) << "sample " << i;
}

TEST_F (Equaliser, gainSetWhileOffActsFromTheFirstBlockAfterSwitchingOn)
{
    allSectionsOff();
    set (ParameterIds::bass, 12.0f);
    const auto input = sine (30.0, 0.1f, 0.5);
    EXPECT_EQ (run (input), input) << "no effect while off";

    // Nothing ran through the bands, so they start as fresh as in a processor that had the gain all along.
    set (ParameterIds::eqOn, 1.0f);
    const auto switchedOn = run (input);

    QuorleBassStripAudioProcessor reference;
    reference.prepareToPlay (sampleRate, blockSize);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    reference.setStateInformation (blob.getData(), (int) blob.getSize());

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        reference.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (switchedOn[start + (size_t) i], buffer.getSample (0, i)) << "sample " << start + (size_t) i;
    }
}

TEST_F (Equaliser, switchedOffBandsKeepTheirMemoryUntilSwitchedOnAgain)
{
    equaliserOnly();
    set (ParameterIds::bass, 9.0f);
    set (ParameterIds::middle, -6.0f);
    const auto input = pluck (0.3);
    const auto third = (input.size() / 3 / (size_t) blockSize) * (size_t) blockSize;
    const std::vector<float> first (input.begin(), input.begin() + (long) third);
    const std::vector<float> second (input.begin() + (long) third, input.begin() + (long) (2 * third));
    const std::vector<float> last (input.begin() + (long) (2 * third), input.end());

    run (first);
    const auto withoutPause = run (last);

    prepare (sampleRate, blockSize);
    run (first);
    set (ParameterIds::eqOn, 0.0f);
    EXPECT_EQ (run (second), second);
    set (ParameterIds::eqOn, 1.0f);
    EXPECT_EQ (run (last), withoutPause);
}

// Under the sanitizer, where freed memory is held back, a replaced state could never reappear at the old
// address; elsewhere the allocation watch of the real-time tests covers the same ground.
TEST_F (Equaliser, perBlockDesignReusesTheSharedCoefficientStorage)
{
    equaliserOnly();
    std::array<QuorleBassStripAudioProcessor::EqualiserBand*, 4> bands { &processor.bassFilter, &processor.lowMidFilter,
                                                                         &processor.middleFilter,
                                                                         &processor.trebleFilter };
    std::array<juce::dsp::IIR::Coefficients<float>*, 4> states {};
    std::array<const float*, 4> storage {};
    for (size_t b = 0; b < bands.size(); ++b)
    {
        states[b] = bands[b]->state.get();
        storage[b] = bands[b]->state->getRawCoefficients();
        EXPECT_EQ (bands[b]->state->getFilterOrder(), 2u);
    }

    const std::vector<float> before (states[0]->coefficients.begin(), states[0]->coefficients.end());
    for (auto gainDb : { 12.0f, -12.0f, 3.3f })
    {
        for (auto* id : { ParameterIds::bass, ParameterIds::lowMid, ParameterIds::middle, ParameterIds::treble })
            set (id, gainDb);
        run (pluck (0.05));

        for (size_t b = 0; b < bands.size(); ++b)
        {
            SCOPED_TRACE (b);
            EXPECT_EQ (bands[b]->state.get(), states[b]) << "the state object is replaced, not assigned";
            EXPECT_EQ (bands[b]->state->getRawCoefficients(), storage[b]) << "the coefficients were reallocated";
        }
    }
    const std::vector<float> after (states[0]->coefficients.begin(), states[0]->coefficients.end());
    EXPECT_NE (before, after) << "the gains moved the design";
}
