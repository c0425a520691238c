/*
 * Checks the equaliser at two levels. Through the whole processor, with the other sections off, it
 * measures the gain of sines at chosen frequencies and follows what the on/off switch does to the
 * sound and to the bands' memories. Below that, it runs the bare equaliser stage beside four
 * framework filters and demands equal samples. The processor tests share the fixture's processor,
 * so each sets its switches and gains before running audio. The stage tests need no processor:
 * they feed one signal to both sides, in equal blocks.
 */
#include "CaseNames.h"
#include "ProcessorFixture.h"

namespace
{
// One point on a band's response: with the parameter id set to gainDb, a sine at frequencyHz must
// come out changed by expectedDb, give or take toleranceDb.
struct BandCase
{
    const char* id;
    float gainDb;
    double frequencyHz;
    double expectedDb;
    double toleranceDb;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BandCase. Without it, failures would print the struct as raw bytes.
void PrintTo (const BandCase& band, std::ostream* os)
{
    *os << band.id << " " << band.gainDb << " dB at " << band.frequencyHz << " Hz";
}

class EqualiserResponse : public ProcessorFixture,
                          public ::testing::WithParamInterface<std::tuple<double, BandCase>>
{
protected:
    // The order matters: eqOn has to be set after everything is switched off, or it would be
    // switched off again. The band gains are left to the caller.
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

// GoogleTest needs names that are unique within the suite, and band, gain, frequency and rate
// together tell the cases apart. A new row has to differ in at least one of them.
std::string bandCaseName (const ::testing::TestParamInfo<std::tuple<double, BandCase>>& param)
{
    const auto& [rate, band] = param.param;
    return std::string (band.id) + CaseNames::number (band.gainDb) + "dBAt" + CaseNames::number (band.frequencyHz)
         + "HzAt" + CaseNames::number (rate);
}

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
    // Only the second half is measured, which leaves the switch's fade and the filters' start-up
    // ringing out of the result.
    const auto settled = input.size() / 2;
    // Both amplitudes come from the same stretch, so the input level cancels out. An output 3.98
    // times the input gives 20 * log10 (3.98), or about 12 dB.
    const auto responseDb =
        20.0
        * std::log10 (amplitudeAt (output, band.frequencyHz, settled) / amplitudeAt (input, band.frequencyHz, settled));

    EXPECT_NEAR (responseDb, band.expectedDb, band.toleranceDb);
}

// Three rates times eleven rows make 33 tests.
INSTANTIATE_TEST_SUITE_P (Processor, EqualiserResponse,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::ValuesIn (bandCases)),
                          bandCaseName);

//==============================================================================
using Equaliser = EqualiserResponse;

// Tests under the alias form a plain suite of their own, run once and without a parameter, so they
// must not call GetParam. No gain is set here: the test relies on the gains being flat initially.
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

    // Switched on, the bands start as fresh as in a processor that had the gain all along, and the switch
    // fades from the dry signal to theirs over the chain's glide.
    set (ParameterIds::eqOn, 1.0f);
    const auto switchedOn = run (input);
    // The fade's length in samples. The formula below gives sample 0 a share of 1 / fade and
    // sample fade - 1 the full share, so from sample fade on the outputs must be equal, not merely
    // close.
    const auto fade = (size_t) std::lround (GainRamp::rampSeconds * sampleRate);

    QuorleBassStripAudioProcessor reference;
    reference.prepareToPlay (sampleRate, blockSize);
    juce::MemoryBlock blob;
    // The state is taken after eqOn and bass are set, so that the reference runs with both.
    processor.getStateInformation (blob);
    reference.setStateInformation (blob.getData(), (int) blob.getSize());

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The reference gets the same input from its start, in whole blocks only; a shorter remainder
    // would go unchecked.
    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        // The block was processed in place, so the last output is wiped. Only channel 0 is then
        // filled, leaving channel 1 silent.
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        reference.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto at = start + (size_t) i;
            const auto expected = buffer.getSample (0, i);
            if (at >= fade)
                ASSERT_EQ (switchedOn[at], expected) << "sample " << at;
            else
                ASSERT_NEAR (switchedOn[at], input[at] + (expected - input[at]) * (float) (at + 1) / (float) fade,
                             1.0e-6f)
                    << "sample " << at << " of the fade";
        }
    }
}

TEST_F (Equaliser, switchedOnAgainStartsFromClearedMemoriesNotTheOldOnes)
{
    equaliserOnly();
    set (ParameterIds::bass, 9.0f);
    set (ParameterIds::middle, -6.0f);
    const auto input = pluck (0.3);
    // Rounded down to whole blocks, so that both switches fall on block boundaries. With 14400
    // samples and blocks of 256, 4800 becomes 18 * 256 = 4608, and the last part takes the
    // remaining 5184.
    const auto third = (input.size() / 3 / (size_t) blockSize) * (size_t) blockSize;
    const std::vector<float> first (input.begin(), input.begin() + (long) third);
    const std::vector<float> second (input.begin() + (long) third, input.begin() + (long) (2 * third));
    const std::vector<float> last (input.begin() + (long) (2 * third), input.end());

    // What freshly prepared bands make of the last third.
    const auto fresh = run (last);
    const auto fade = (long) std::lround (GainRamp::rampSeconds * sampleRate);

    prepare (sampleRate, blockSize);
    // The output is dropped; this run is there to leave the bands' memories filled with old sound,
    // which would show up in the last part if it were kept.
    run (first);
    set (ParameterIds::eqOn, 0.0f);
    const auto off = run (second);
    EXPECT_EQ (std::vector<float> (off.begin() + fade, off.end()),
               std::vector<float> (second.begin() + fade, second.end()))
        << "off once the fade is over";
    set (ParameterIds::eqOn, 1.0f);
    const auto on = run (last);
    EXPECT_EQ (std::vector<float> (on.begin() + fade, on.end()), std::vector<float> (fresh.begin() + fade, fresh.end()))
        << "on again, the bands sound like fresh ones once the fade is over";
}

//==============================================================================
namespace
{
/** The four bands as the framework's own filters, one after another over the whole block. */
class FourFrameworkFilters
{
public:
    // Writes new values into the existing coefficient objects and leaves the filters' memories
    // alone, so a change of settings carries on from the sound before it.
    void design (double rateHz, const EqualiserStage::Settings& settings)
    {
        using Design = juce::dsp::IIR::ArrayCoefficients<float>;
        const auto gain = [] (float db) { return juce::Decibels::decibelsToGain (db); };
        *filters[0].coefficients = Design::makeLowShelf (rateHz, 80.0f, 0.707f, gain (settings.bassDb));
        *filters[1].coefficients = Design::makePeakFilter (rateHz, 300.0f, 0.8f, gain (settings.lowMidDb));
        *filters[2].coefficients = Design::makePeakFilter (rateHz, 900.0f, 0.8f, gain (settings.middleDb));
        *filters[3].coefficients = Design::makeHighShelf (rateHz, 3500.0f, 0.707f, gain (settings.trebleDb));
    }

    // Works in place on one channel. Each filter finishes the whole block before the next starts,
    // and snaps its memories once per block, so block lengths can affect the result.
    void process (float* samples, int numSamples)
    {
        float* channels[] = { samples };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) numSamples);
        for (auto& filter : filters)
            filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

private:
    // Each filter starts as a second-order pass-through with its own coefficients. Being second
    // order from the start matters: a change of order would make the framework filter reset its
    // memories.
    std::array<juce::dsp::IIR::Filter<float>, 4> filters {
        juce::dsp::IIR::Filter<float> (new juce::dsp::IIR::Coefficients<float> (1, 0, 0, 1, 0, 0)),
        juce::dsp::IIR::Filter<float> (new juce::dsp::IIR::Coefficients<float> (1, 0, 0, 1, 0, 0)),
        juce::dsp::IIR::Filter<float> (new juce::dsp::IIR::Coefficients<float> (1, 0, 0, 1, 0, 0)),
        juce::dsp::IIR::Filter<float> (new juce::dsp::IIR::Coefficients<float> (1, 0, 0, 1, 0, 0)),
    };
};

struct OnePassCase
{
    const char* name;
    double rateHz;
    int blockSize;
    // One entry per second of signal; the memories carry over from one to the next.
    std::vector<EqualiserStage::Settings> settingsPerSecond;
};

void PrintTo (const OnePassCase& onePassCase, std::ostream* out)
{
    *out << onePassCase.name;
}

class EqualiserOnePass : public ::testing::TestWithParam<OnePassCase>
{
};
} // namespace

TEST_P (EqualiserOnePass, matchesFourFrameworkFiltersRunOneAfterAnotherBitForBit)
{
    const auto& c = GetParam();
    EqualiserStage equaliser;
    equaliser.prepare (c.rateHz);
    FourFrameworkFilters reference;

    // A loud, busy signal that sends the memories through large swings and then into a decay to silence,
    // where the once-a-block snap to zero acts.
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    const auto secondSamples = (int) c.rateHz;
    std::vector<float> block ((size_t) c.blockSize), expected ((size_t) c.blockSize);

    for (size_t second = 0; second < c.settingsPerSecond.size(); ++second)
    {
        const auto& settings = c.settingsPerSecond[second];
        reference.design (c.rateHz, settings);

        for (int start = 0; start < secondSamples; start += c.blockSize)
        {
            // The last block of a second may be short: 48000 samples in blocks of 256 leave 128.
            const auto n = std::min (c.blockSize, secondSamples - start);
            for (int i = 0; i < n; ++i)
            {
                // Time restarts with each second. Even seconds are loud, odd ones decay by exp
                // (-40) to about 4e-18, so a case needs two settings to reach the decay.
                const auto t = (double) (start + i) / c.rateHz;
                block[(size_t) i] =
                    second % 2 == 0
                        ? (float) std::sin (2.0 * juce::MathConstants<double>::pi * 61.0 * t) * 0.8f + noise (random)
                        : (float) (std::exp (-40.0 * t)
                                   * std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * t));
            }
            std::copy (block.begin(), block.begin() + n, expected.begin());

            // Designed again for each block, while the reference is designed once a second:
            // repeating the same settings must not disturb the sound.
            equaliser.design (settings);
            equaliser.process (block.data(), n);
            reference.process (expected.data(), n);

            for (int i = 0; i < n; ++i)
                ASSERT_EQ (block[(size_t) i], expected[(size_t) i]) << "second " << second << ", sample " << start + i;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, EqualiserOnePass, ::testing::Values (
    OnePassCase { "flatAt48k",              48000.0, 256, { { 0.0f, 0.0f, 0.0f, 0.0f } } },
    OnePassCase { "everyBandMovedAt48k",    48000.0, 256, { { 9.0f, -3.5f, 6.0f, -7.0f }, { -12.0f, 12.0f, -12.0f, 12.0f }, { 0.1f, 0.0f, -0.1f, 4.4f } } },
    OnePassCase { "oddBlocksAt44k",         44100.0, 100, { { 12.0f, 12.0f, 12.0f, 12.0f }, { 3.0f, -6.0f, 0.0f, 2.0f } } },
    OnePassCase { "singleSamplesAt96k",     96000.0,   1, { { -5.0f, 2.0f, 7.5f, -1.0f } } },
    OnePassCase { "longBlocksAt192k",      192000.0, 4096, { { 6.0f, -6.0f, 6.0f, -6.0f }, { 0.0f, 0.0f, 0.0f, 0.0f } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on
