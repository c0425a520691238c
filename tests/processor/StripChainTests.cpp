#include "ProcessorFixture.h"
#include "StockJuceChain.h"

#include "processor/TunerPitchDetector.h"

#include <array>

//==============================================================================
// One channel through the chain, copied to the other: the same two channels, levels, reading and clip
// flag as the stock framework parts running both channels.
namespace
{
struct ChainCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<int> blockSizes; // cycled; the prepared size is their largest
};

void PrintTo (const ChainCase& chainCase, std::ostream* out)
{
    *out << chainCase.name;
}

class MonoChain : public ProcessorFixture,
                  public ::testing::WithParamInterface<ChainCase>
{
};
} // namespace

TEST_P (MonoChain, matchesTheStockChainOnBothChannelsBitForBit)
{
    const auto& c = GetParam();
    const auto largestBlock = *std::max_element (c.blockSizes.begin(), c.blockSizes.end());
    prepare (sampleRate, largestBlock);
    for (const auto& [id, value] : c.settings)
        set (id, value);

    StockJuceChain stock;
    stock.prepare (sampleRate, largestBlock, 2);
    const auto settings = StockJuceChain::settingsOf (processor.parameters);

    // A pluck, then a burst past full scale, then silence: every stage moves, the output clips and decays.
    auto input = pluck (1.5);
    for (size_t i = 30000; i < 36000; ++i)
        input[i] += 1.6f * (float) std::sin ((double) i * 0.05);
    input.resize (input.size() + 20000, 0.0f);

    juce::AudioBuffer<float> strip (2, largestBlock), reference (2, largestBlock);
    juce::MidiBuffer midi;
    auto anyClip = false;

    for (size_t start = 0, block = 0; start < input.size(); ++block)
    {
        const auto n = (int) std::min ((size_t) c.blockSizes[block % c.blockSizes.size()], input.size() - start);
        strip.setSize (2, n, false, false, true);
        reference.setSize (2, n, false, false, true);
        for (auto* buffer : { &strip, &reference })
            buffer->copyFrom (0, 0, input.data() + start, n);
        strip.clear (1, 0, n);
        reference.copyFrom (1, 0, input.data() + start, n);

        processor.processBlock (strip, midi);
        const auto peaks = stock.process (reference, settings);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (strip.getSample (ch, i), reference.getSample (ch, i))
                    << "channel " << ch << ", sample " << start + (size_t) i;

        const auto db = [] (float peak) { return juce::Decibels::gainToDecibels (peak, -80.0f); };
        ASSERT_EQ (processor.inputLevelDb.load(), db (peaks.input)) << "block " << block;
        ASSERT_EQ (processor.compInputLevelDb.load(), db (peaks.compressorInput)) << "block " << block;
        ASSERT_EQ (processor.gainReductionDb.load(), peaks.gainReductionDb) << "block " << block;
        ASSERT_EQ (processor.outputLevelDb.load(), db (peaks.output)) << "block " << block;
        anyClip = anyClip || peaks.output >= 1.0f;
        ASSERT_EQ (processor.outputClipped.load(), anyClip) << "block " << block;

        start += (size_t) n;
    }

    EXPECT_GT (processor.outputLevelDb.load(), -80.0f - 1.0f) << "the comparison ran";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, MonoChain, ::testing::Values (
    ChainCase { "defaults",                { },                                                      { 256 } },
    ChainCase { "everySectionWorking",     { { ParameterIds::gateThreshold, -30.0f }, { ParameterIds::gateGain, -3.0f },
                                             { ParameterIds::compRatio, 8.0f }, { ParameterIds::compGain, 6.0f },
                                             { ParameterIds::drive, 18.0f }, { ParameterIds::mix, 60.0f },
                                             { ParameterIds::distGain, -4.0f }, { ParameterIds::bass, 9.0f },
                                             { ParameterIds::lowMid, -5.0f }, { ParameterIds::middle, 4.0f },
                                             { ParameterIds::treble, -7.0f }, { ParameterIds::output, 7.0f } }, { 256 } },
    ChainCase { "oddAndSingleSampleBlocks", { { ParameterIds::bass, 12.0f }, { ParameterIds::mix, 100.0f },
                                             { ParameterIds::output, -24.0f } },                     { 1, 100, 7, 480, 33 } },
    ChainCase { "onlyTheGate",             { { ParameterIds::compressorOn, 0.0f }, { ParameterIds::distortionOn, 0.0f },
                                             { ParameterIds::eqOn, 0.0f }, { ParameterIds::gateThreshold, -20.0f },
                                             { ParameterIds::gateRelease, 20.0f }, { ParameterIds::gateGain, 12.0f } }, { 64 } },
    ChainCase { "everySectionOff",         { { ParameterIds::gateOn, 0.0f }, { ParameterIds::compressorOn, 0.0f },
                                             { ParameterIds::distortionOn, 0.0f }, { ParameterIds::eqOn, 0.0f },
                                             { ParameterIds::output, 12.0f } },                      { 512 } },
    ChainCase { "hardCompressionLongBlocks", { { ParameterIds::compThreshold, -60.0f }, { ParameterIds::compRatio, 20.0f },
                                             { ParameterIds::compGain, 18.0f }, { ParameterIds::distortionOn, 0.0f } }, { 4096, 1000 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

//==============================================================================
// Gains that glide: a setting stepped between two blocks moves the output no faster than the signal
// itself does at the louder end, plus one step of the 20 ms ramp; afterwards the new gain holds exactly.
namespace
{
struct GlideCase
{
    const char* name;
    const char* section; // the switch left on besides the output gain
    const char* id;
    float from, to;
    bool isDecibels;
    std::vector<std::pair<const char*, float>> settings;
};

void PrintTo (const GlideCase& glideCase, std::ostream* out)
{
    *out << glideCase.name;
}

class Glide : public ProcessorFixture,
              public ::testing::WithParamInterface<GlideCase>
{
protected:
    /** Output of a fresh processor for this case at a fixed value of the stepped setting. */
    std::vector<float> renderAt (float value, const std::vector<float>& input)
    {
        prepare (sampleRate, blockSize);
        setUpCase();
        set (GetParam().id, value);
        return run (input);
    }

    void setUpCase()
    {
        const auto& c = GetParam();
        allSectionsOff();
        if (c.section != nullptr)
            set (c.section, 1.0f);
        for (const auto& [id, value] : c.settings)
            set (id, value);
    }

    static float largestJump (const std::vector<float>& samples, size_t from)
    {
        auto jump = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < samples.size(); ++i)
            jump = std::max (jump, std::abs (samples[i] - samples[i - 1]));
        return jump;
    }
};
} // namespace

TEST_P (Glide, steppedSettingMovesNoFasterThanTheSignalPlusOneRampStep)
{
    const auto& c = GetParam();
    const auto input = sine (98.0, 0.25f, 0.6);
    const auto stepAt = (size_t) (24 * blockSize);
    const auto rampSamples = (size_t) std::floor (0.02 * sampleRate);

    // The signal's own largest jump at either end of the step, settled.
    const auto atFrom = renderAt (c.from, input);
    const auto atTo = renderAt (c.to, input);
    const auto steadyJump = std::max (largestJump (atFrom, 4800), largestJump (atTo, 4800));

    // How far one ramp step can move a sample: the gain's (or mix's) step times the largest factor it multiplies.
    const auto valueOf = [&c] (float v) { return c.isDecibels ? juce::Decibels::decibelsToGain (v) : v * 0.01f; };
    const auto rampStep = std::abs (valueOf (c.to) - valueOf (c.from)) / (float) rampSamples;
    auto factor = 0.0f;
    if (c.isDecibels)
    {
        // The gain multiplies the stage's input: the settled output at the 'from' end divided by its gain.
        for (auto sample : atFrom)
            factor = std::max (factor, std::abs (sample) / valueOf (c.from));
    }
    else
    {
        // The mix moves each sample between its dry and its fully wet value.
        for (size_t i = 0; i < input.size(); ++i)
            factor = std::max (factor, std::abs (atTo[i] - atFrom[i]));
    }
    const auto allowed = steadyJump + rampStep * factor * 1.001f + 1.0e-6f;

    prepare (sampleRate, blockSize);
    setUpCase();
    set (c.id, c.from);
    auto stepped = run ({ input.begin(), input.begin() + (long) stepAt });
    set (c.id, c.to);
    const auto after = run ({ input.begin() + (long) stepAt, input.end() });
    stepped.insert (stepped.end(), after.begin(), after.end());

    EXPECT_LE (largestJump (stepped, 4800), allowed);
    // Without the glide the step alone would jump by far more than the allowance.
    EXPECT_GT (std::abs (valueOf (c.to) - valueOf (c.from)) * factor * 0.5f, allowed);

    // The glide takes 20 ms and then holds the new setting exactly.
    for (size_t i = stepAt + rampSamples; i < input.size(); ++i)
        ASSERT_EQ (stepped[i], atTo[i]) << "sample " << i;
    EXPECT_NE (stepped[stepAt + rampSamples / 2], atTo[stepAt + rampSamples / 2]) << "still gliding half-way";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, Glide, ::testing::Values (
    GlideCase { "outputUp",          nullptr,                    ParameterIds::output,   -24.0f,  12.0f, true,  {} },
    GlideCase { "outputDown",        nullptr,                    ParameterIds::output,    12.0f, -24.0f, true,  {} },
    GlideCase { "gateGainUp",        ParameterIds::gateOn,       ParameterIds::gateGain, -24.0f,  12.0f, true,
                { { ParameterIds::gateThreshold, -80.0f }, { ParameterIds::gateRelease, 500.0f } } },
    GlideCase { "compressorMakeUpUp", ParameterIds::compressorOn, ParameterIds::compGain, -12.0f, 18.0f, true,
                { { ParameterIds::compThreshold, 0.0f } } },
    GlideCase { "distortionGainUp",  ParameterIds::distortionOn, ParameterIds::distGain, -18.0f,  12.0f, true,
                { { ParameterIds::mix, 0.0f } } },
    GlideCase { "distortionMixUp",   ParameterIds::distortionOn, ParameterIds::mix,        0.0f, 100.0f, false,
                { { ParameterIds::drive, 24.0f } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

//==============================================================================
// The tuner ring written in two segments holds what a ring written one sample at a time with a modulo
// holds, for pushes shorter than, equal to and longer than the ring.
namespace
{
/** The tuner feed written plainly: one sample at a time, a modulo per sample. */
class ModuloTunerFeed
{
public:
    explicit ModuloTunerFeed (double rateHz)
        : sampleRateHz (rateHz)
    {
    }

    void push (const float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            ring[(size_t) writePosition] = samples[i];
            writePosition = (writePosition + 1) % TunerFeed::ringLength;
            filled = std::min (filled + 1, TunerFeed::ringLength);
        }
        sinceAnalysis += numSamples;

        if (filled == TunerFeed::ringLength && sinceAnalysis >= (int) (sampleRateHz * 0.1))
        {
            sinceAnalysis = 0;
            TunerPitchDetector::Window window;
            for (int k = 0; k < TunerPitchDetector::windowLength; ++k)
                window[(size_t) k] = ring[(size_t) ((writePosition + 4 * k) % TunerFeed::ringLength)];
            const auto estimate = TunerPitchDetector::estimateFrequencyHz (window, (float) sampleRateHz / 4.0f);
            if (readingHz > 0.0f && TunerFeed::holdsAnAttack (window))
                isAfterAttack = true;
            else
            {
                readingHz =
                    isAfterAttack && estimate > 0.0f ? estimate : TunerFeed::nextReadingHz (readingHz, estimate);
                isAfterAttack = false;
            }
        }
    }

    float readingHz = 0.0f;

private:
    double sampleRateHz;
    std::array<float, TunerFeed::ringLength> ring {};
    int writePosition = 0, filled = 0, sinceAnalysis = 0;
    bool isAfterAttack = false;
};

class TunerRing : public ::testing::TestWithParam<std::vector<int>>
{
};
} // namespace

TEST_P (TunerRing, holdsWhatAPerSampleRingHolds)
{
    constexpr double rateHz = 48000.0;
    TunerFeed feed;
    feed.prepare (rateHz);
    ModuloTunerFeed plain (rateHz);

    // A note that glides from 40 Hz to 120 Hz, so every analysed window reads differently.
    std::vector<float> input ((size_t) (3.0 * rateHz));
    auto phase = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        phase += 2.0 * juce::MathConstants<double>::pi * (40.0 + 80.0 * (double) i / (double) input.size()) / rateHz;
        input[i] = (float) (0.4 * std::sin (phase) + 0.2 * std::sin (2.0 * phase + 0.5));
    }

    const auto& chunks = GetParam();
    auto readings = 0;
    for (size_t start = 0, k = 0; start < input.size(); ++k)
    {
        const auto n = (int) std::min ((size_t) chunks[k % chunks.size()], input.size() - start);
        feed.push (input.data() + start, n);
        plain.push (input.data() + start, n);
        ASSERT_EQ (feed.getReadingHz(), plain.readingHz) << "after sample " << start + (size_t) n;
        readings += plain.readingHz > 0.0f ? 1 : 0;
        start += (size_t) n;
    }
    EXPECT_GT (readings, 0);
}

INSTANTIATE_TEST_SUITE_P (Chunks, TunerRing,
                          ::testing::Values (std::vector<int> { 1 }, std::vector<int> { 256 },
                                             std::vector<int> { 7, 4095, 3 }, std::vector<int> { 4096 },
                                             std::vector<int> { 4097, 100 }, std::vector<int> { 10000, 1, 9001 }),
                          [] (const auto& testInfo)
                          {
                              std::string name = "pushes";
                              for (auto n : testInfo.param)
                                  name += "_" + std::to_string (n);
                              return name;
                          });
