#include "pitchshift/ShifterTestSignals.h"
#include "pitchshift/SpectralPitchShifter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace ShifterTestSignals;

namespace
{
std::vector<float> noise (int length, unsigned seed, float amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = uniform (generator);
    return x;
}

/** Energy-weighted centre of a signal, in samples. */
double energyCentre (const std::vector<float>& x)
{
    double weighted = 0.0, total = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const auto e = (double) x[n] * (double) x[n];
        weighted += e * (double) n;
        total += e;
    }
    return weighted / total;
}

/** Shifters hold the capacity of the longest frame, so tests keep them on the heap. */
std::unique_ptr<SpectralPitchShifter> downtuneShifter (FrameLayout layout)
{
    auto shifter = std::make_unique<SpectralPitchShifter>();
    configureForDowntune (*shifter, layout.frameLength);
    return shifter;
}

/** Every streaming test runs for both framings. */
class ShifterStreaming : public ::testing::TestWithParam<FrameLayout>
{
protected:
    FrameLayout layout() const { return GetParam(); }
    int frameLength() const { return GetParam().frameLength; }
    int hop() const { return GetParam().hopLength; }
};

std::string framingName (const ::testing::TestParamInfo<FrameLayout>& info)
{
    return engineName (info.param);
}
} // namespace

// The cases' printers, in the cases' own namespace, where gtest's printer finds them.
static void PrintTo (const FrameLayout& layout, std::ostream* os)
{
    *os << engineName (layout) << " (frames of " << layout.frameLength << " every " << layout.hopLength << ")";
}

TEST_P (ShifterStreaming, reportsALatencyOfOneFrame)
{
    const auto shifter = downtuneShifter (layout());
    EXPECT_EQ (shifter->getLayout(), layout());
    EXPECT_EQ (shifter->inputLatency(), frameLength() / 2);
    EXPECT_EQ (shifter->outputLatency(), frameLength() / 2);
    EXPECT_EQ (shifter->latencySamples(), frameLength());
}

TEST_P (ShifterStreaming, firstHopAfterConfigureIsSilentWhateverTheInput)
{
    auto shifter = std::make_unique<SpectralPitchShifter>();
    const auto input = noise (4 * frameLength(), 3, 0.9f);

    for (const auto pass : { "fresh", "reconfigured" })
    {
        SCOPED_TRACE (pass);
        configureForDowntune (*shifter, frameLength());
        const auto output = shift (*shifter, input, 100);

        for (int n = 0; n < hop(); ++n)
            ASSERT_EQ (output[(size_t) n], 0.0f) << n;

        auto later = 0.0f;
        for (size_t n = (size_t) hop(); n < output.size(); ++n)
            later = std::max (later, std::abs (output[n]));
        EXPECT_GT (later, 0.01f);
    }
}

TEST_P (ShifterStreaming, allZeroFrameHasNoPeaksAndAnIdentityMap)
{
    const auto shifter = downtuneShifter (layout());
    shift (*shifter, std::vector<float> ((size_t) hop(), 0.0f), hop());

    EXPECT_TRUE (shifter->getPeaks().empty());
    for (int k = 0; k < layout().binCount(); ++k)
    {
        ASSERT_EQ (shifter->getBinSources()[k].sourceBin, (float) k);
        ASSERT_EQ (shifter->getBinSources()[k].slope, 1.0f);
    }
}

TEST_P (ShifterStreaming, switchingTheFrameLengthStartsAFreshEngine)
{
    // A shifter reconfigured from one framing to the other gives exactly what a fresh one gives.
    const auto other = layout() == FrameLayout::live() ? FrameLayout::studio() : FrameLayout::live();
    const auto input = bassLine (48000.0, 6 * frameLength());

    auto switched = downtuneShifter (other);
    shift (*switched, bassLine (48000.0, 3 * other.frameLength), 256);
    configureForDowntune (*switched, frameLength());

    const auto fresh = downtuneShifter (layout());
    EXPECT_EQ (shift (*switched, input, 256), shift (*fresh, input, 256));
}

TEST_P (ShifterStreaming, unityFactorReturnsTheInputDelayedByOneFrame)
{
    constexpr double sampleRate = 48000.0;
    auto shifter = std::make_unique<SpectralPitchShifter>();
    shifter->setRandomSeed (5u);
    shifter->configure (frameLength());
    shifter->setTransposeFactor (1.0f);

    // Partials with no common period, so only the true delay lines the signals up.
    auto input = sine (113.0, sampleRate, 48000, 0.3f);
    for (const auto hz : { 187.3, 301.9, 523.1 })
    {
        const auto partial = sine (hz, sampleRate, 48000, 0.2f);
        for (size_t n = 0; n < input.size(); ++n)
            input[n] += partial[n];
    }
    const auto output = shift (*shifter, input, 256);

    const auto settled = (size_t) (8 * frameLength());
    auto bestLag = 0;
    auto bestCorrelation = -1.0;
    for (int lag = frameLength() - 250; lag <= frameLength() + 250; ++lag)
    {
        auto correlation = 0.0;
        for (size_t n = settled; n < output.size(); ++n)
            correlation += (double) output[n] * (double) input[n - (size_t) lag];
        if (correlation > bestCorrelation)
        {
            bestCorrelation = correlation;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, frameLength());

    auto error = 0.0, signal = 0.0;
    for (size_t n = settled; n < output.size(); ++n)
    {
        const auto d = (double) output[n] - (double) input[n - (size_t) frameLength()];
        error += d * d;
        signal += (double) input[n - (size_t) frameLength()] * (double) input[n - (size_t) frameLength()];
    }
    EXPECT_GT (10.0 * std::log10 (signal / error), 30.0);
}

TEST_P (ShifterStreaming, loweredToneBurstArrivesOneFrameLater)
{
    constexpr double sampleRate = 48000.0;
    const auto shifter = downtuneShifter (layout());

    auto input = sine (196.0, sampleRate, 36000);
    for (size_t n = 0; n < input.size(); ++n)
    {
        const auto t = ((double) n - 14000.0) / 1500.0;
        input[n] *= (float) std::exp (-0.5 * t * t);
    }
    const auto output = shift (*shifter, input, 256);

    EXPECT_NEAR (energyCentre (output) - energyCentre (input), (double) frameLength(), 16.0);
}

//==============================================================================
TEST_P (ShifterStreaming, callsBelowTheSilenceThresholdCountAsSilent)
{
    const std::pair<double, bool> cases[] = { { 0.0, true }, { 0.9e-15, true }, { 1.1e-15, false }, { 1.0e-6, false } };
    auto shifter = std::make_unique<SpectralPitchShifter>();

    for (const auto& [squaredSum, isSilent] : cases)
    {
        SCOPED_TRACE (squaredSum);
        configureForDowntune (*shifter, frameLength());
        shift (*shifter, bassLine (48000.0, 4096), 256);
        ASSERT_TRUE (shifter->isSignalPresent());

        // Calls of 256 samples whose squares sum to squaredSum, for more than two frames.
        const auto level = (float) std::sqrt (squaredSum / 256.0);
        shift (*shifter, std::vector<float> ((size_t) (2 * frameLength() + 256 + 256), level), 256);
        EXPECT_EQ (shifter->isSignalPresent(), ! isSilent);
    }
}

TEST_P (ShifterStreaming, emptyCallsInTheBypassWriteZeros)
{
    const auto shifter = downtuneShifter (layout());
    shift (*shifter, std::vector<float> ((size_t) (4 * frameLength()), 0.0f), 256);

    std::vector<float> output (64, 1.0f);
    const float dummy = 0.5f;
    const float* in[] = { &dummy };
    float* out[] = { output.data() };
    shifter->process (in, 0, out, 64);

    EXPECT_FALSE (shifter->isSignalPresent());
    EXPECT_EQ (output, std::vector<float> (64, 0.0f));
}

TEST_P (ShifterStreaming, callSizesGiveTheSameOutputStream)
{
    constexpr double sampleRate = 48000.0;
    const auto input = bassLine (sampleRate, (int) (2.0 * sampleRate));
    const auto expected = shift (*downtuneShifter (layout()), input, 256);

    for (const auto callSize : { 1, 64, 480, 4096 })
    {
        SCOPED_TRACE (callSize);
        const auto shifter = downtuneShifter (layout());
        const auto output = shift (*shifter, input, callSize);
        ASSERT_TRUE (shifter->isSignalPresent());
        EXPECT_EQ (output, expected);
    }
}

TEST_P (ShifterStreaming, onlyTheLastFramePlusHopOfInputReachesTheRingBetweenFrameStarts)
{
    const auto inputPerCall = 4 * frameLength();
    const auto kept = frameLength() + hop();
    const auto outputPerCall = hop();
    const auto input = bassLine (48000.0, 12 * inputPerCall);

    const auto full = downtuneShifter (layout());
    const auto trimmed = downtuneShifter (layout());

    std::vector<float> fullOutput ((size_t) outputPerCall), trimmedOutput ((size_t) outputPerCall);
    for (int call = 0; call < 12; ++call)
    {
        SCOPED_TRACE (call);
        const auto* chunk = input.data() + call * inputPerCall;
        const float* fullIn[] = { chunk };
        const float* trimmedIn[] = { chunk + inputPerCall - kept };
        float* fullOut[] = { fullOutput.data() };
        float* trimmedOut[] = { trimmedOutput.data() };

        full->process (fullIn, inputPerCall, fullOut, outputPerCall);
        trimmed->process (trimmedIn, kept, trimmedOut, outputPerCall);

        EXPECT_EQ (full->getEngine().getInputWritePos(), trimmed->getEngine().getInputWritePos());
        EXPECT_EQ (fullOutput, trimmedOutput);
    }

    auto peak = 0.0f;
    for (const auto v : fullOutput)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.0f);
}

TEST_P (ShifterStreaming, slowInputDrawsItsNeighbourStepsFromTheSeededGenerator)
{
    // 80 input samples per 256 output samples: every frame's input advance is 0.3125 hops, a time
    // factor of 3.2.
    constexpr int calls = 400;
    const auto input = bassLine (48000.0, 80 * calls);

    const auto run = [&] (std::uint32_t seed)
    {
        const auto shifter = downtuneShifter (layout());
        shifter->setRandomSeed (seed);

        std::vector<float> output (256 * calls);
        for (int call = 0; call < calls; ++call)
        {
            const float* in[] = { input.data() + call * 80 };
            float* out[] = { output.data() + call * 256 };
            shifter->process (in, 80, out, 256);
        }
        EXPECT_FLOAT_EQ (shifter->getTimeFactor(), 3.2f);
        return output;
    };

    const auto first = run (1u);
    for (const auto v : first)
        ASSERT_TRUE (std::isfinite (v));

    EXPECT_EQ (run (1u), first);
    EXPECT_NE (run (2u), first);
}

INSTANTIATE_TEST_SUITE_P (Engines, ShifterStreaming, ::testing::Values (FrameLayout::live(), FrameLayout::studio()),
                          framingName);

//==============================================================================
struct SilenceCase
{
    FrameLayout layout;
    int callSize;
};

static void PrintTo (const SilenceCase& c, std::ostream* os)
{
    *os << engineName (c.layout) << ", calls of " << c.callSize;
}

class SilenceBypass : public ::testing::TestWithParam<SilenceCase>
{
};

TEST_P (SilenceBypass, startsAfterTwoFramesOfSilenceAndEndsWithTheFirstSoundingCall)
{
    const auto [layout, callSize] = GetParam();
    const auto shifter = downtuneShifter (layout);
    const auto bypassAfter = 2 * layout.frameLength;

    const auto loud = sine (110.0, 48000.0, 20 * callSize + layout.frameLength);
    shift (*shifter, loud, callSize);
    ASSERT_TRUE (shifter->isSignalPresent());

    // Not all zeros, but far below the silence threshold.
    const auto quiet = noise (callSize, 9, 1.0e-9f);
    std::vector<float> output ((size_t) callSize);
    const float* in[] = { quiet.data() };
    float* out[] = { output.data() };

    auto processedSamples = (int) loud.size();
    for (int call = 0; call < (bypassAfter + 1000) / callSize + 3; ++call)
    {
        SCOPED_TRACE (call);
        const auto silentBefore = call * callSize;
        shifter->process (in, callSize, out, callSize);

        if (silentBefore >= bypassAfter)
        {
            ASSERT_FALSE (shifter->isSignalPresent());
            ASSERT_EQ (output, quiet);
        }
        else
        {
            ASSERT_TRUE (shifter->isSignalPresent());
            ASSERT_NE (output, quiet);
            processedSamples += callSize;
        }
    }

    // The first sounding call starts a frame at once; its advance reaches back to the last frame
    // that was processed before the bypass.
    const auto hop = layout.hopLength;
    const auto lastFrameStart = (processedSamples - 1) / hop * hop;
    const auto advance = processedSamples - lastFrameStart;

    // A call shorter than one hop, so that its only frame is the one at its first sample.
    const auto resumed = sine (110.0, 48000.0, 128);
    std::vector<float> resumedOutput (resumed.size());
    const float* resumedIn[] = { resumed.data() };
    float* resumedOut[] = { resumedOutput.data() };
    shifter->process (resumedIn, 128, resumedOut, 128);
    EXPECT_TRUE (shifter->isSignalPresent());
    EXPECT_NE (resumedOutput, resumed);
    EXPECT_EQ (shifter->getTimeFactor(), (float) hop / (float) advance);
}

INSTANTIATE_TEST_SUITE_P (
    CallSizes, SilenceBypass,
    ::testing::Values (SilenceCase { FrameLayout::live(), 64 }, SilenceCase { FrameLayout::live(), 256 },
                       SilenceCase { FrameLayout::live(), 480 }, SilenceCase { FrameLayout::studio(), 64 },
                       SilenceCase { FrameLayout::studio(), 480 }, SilenceCase { FrameLayout::studio(), 1024 }),
    [] (const auto& testInfo)
    { return std::string (engineName (testInfo.param.layout)) + "Calls" + std::to_string (testInfo.param.callSize); });

//==============================================================================
namespace
{
/** How far in cents a lowered sine may land from its target. The map moves each peak by the
    offset of its centre, and a centre off by e bins moves the output by (1 - factor) e bins; a
    tenth of a bin is allowed, which the phase-derived centres of a steady sine beat by far. Half a
    cent is the floor. */
double toleranceCents (double loweredHz, double sampleRate, int frameLength)
{
    const auto loweredBins = loweredHz * (double) frameLength / sampleRate;
    const auto errorBins = (1.0 - (double) halfStepDown()) * 0.15;
    return std::max (0.5, 1200.0 * std::log2 (1.0 + errorBins / loweredBins));
}
} // namespace

struct SineCase
{
    FrameLayout layout;
    double frequencyHz;
    double sampleRate;
};

static void PrintTo (const SineCase& c, std::ostream* os)
{
    *os << engineName (c.layout) << ", " << c.frequencyHz << " Hz at " << c.sampleRate << " Hz";
}

class SteadySine : public ::testing::TestWithParam<SineCase>
{
};

TEST_P (SteadySine, comesOutAtTheTransposeFactorTimesItsFrequency)
{
    const auto [layout, frequencyHz, sampleRate] = GetParam();
    const auto shifter = downtuneShifter (layout);

    const auto input = sine (frequencyHz, sampleRate, (int) (3.0 * sampleRate));
    const auto output = shift (*shifter, input, 256);

    const auto spectrum = spectrumOf (output, (int) (1.0 * sampleRate), 16, sampleRate);
    const auto expectedHz = frequencyHz * (double) halfStepDown();
    const auto measuredHz = spectrum.peakFrequencyHz (expectedHz, 0.03 * expectedHz);
    EXPECT_NEAR (centsBetween (measuredHz, expectedHz), 0.0,
                 toleranceCents (expectedHz, sampleRate, layout.frameLength))
        << measuredHz << " Hz";

    // Nothing is left at the old pitch.
    EXPECT_LT (spectrum.levelDb (frequencyHz, 0.5), spectrum.levelDb (expectedHz, 0.5) - 30.0);
}

INSTANTIATE_TEST_SUITE_P (BassAndAbove, SteadySine,
                          ::testing::ValuesIn (
                              []
                              {
                                  const SineCase sines[] = { { {}, 41.2, 48000.0 },   { {}, 55.0, 48000.0 },
                                                             { {}, 98.0, 48000.0 },   { {}, 220.0, 48000.0 },
                                                             { {}, 440.0, 44100.0 },  { {}, 1000.0, 48000.0 },
                                                             { {}, 3150.0, 44100.0 }, { {}, 5000.0, 96000.0 } };
                                  std::vector<SineCase> cases;
                                  for (const auto layout : { FrameLayout::live(), FrameLayout::studio() })
                                      for (auto c : sines)
                                          cases.push_back ({ layout, c.frequencyHz, c.sampleRate });
                                  return cases;
                              }()),
                          [] (const auto& testInfo)
                          {
                              return std::string (engineName (testInfo.param.layout))
                                   + std::to_string ((int) testInfo.param.frequencyHz) + "HzAt"
                                   + std::to_string ((int) testInfo.param.sampleRate);
                          });

//==============================================================================
namespace
{
/** A plucked note of six partials, lowered by the engine; the spectrum of its steady part after the
    attack, 2^17 samples long, so that the old and the new pitch of the lowest partial (2.3 Hz apart
    at 41.2 Hz) are far apart in it. */
Spectrum shiftedPluck (FrameLayout layout, double fundamentalHz, double sampleRate)
{
    const auto shifter = downtuneShifter (layout);
    const auto input = pluckedNote (fundamentalHz, sampleRate, (int) (3.6 * sampleRate), 6);
    const auto output = shift (*shifter, input, 256);
    return spectrumOf (output, (int) (0.3 * sampleRate), 17, sampleRate);
}

/** The strongest frequency from 60 cents below to 110 cents above targetHz: wide enough to find a
    partial that stayed at its old pitch (100 cents above) or moved by a constant in hertz. */
double partialFrequencyHz (const Spectrum& spectrum, double targetHz)
{
    const auto lo = targetHz * std::pow (2.0, -60.0 / 1200.0);
    const auto hi = targetHz * std::pow (2.0, 110.0 / 1200.0);
    return spectrum.peakFrequencyHz (0.5 * (lo + hi), 0.5 * (hi - lo));
}
} // namespace

struct PluckCase
{
    FrameLayout layout;
    double fundamentalHz;
    /** Partials 1 to this many are checked; 1 where the frame cannot separate the partials. */
    int checkedPartials;
    double toleranceCents;
    /** How far the old pitch of each checked partial lies at least below the new one. */
    double oldPitchBelowDb;
};

static void PrintTo (const PluckCase& c, std::ostream* os)
{
    *os << engineName (c.layout) << ", " << c.fundamentalHz << " Hz, " << c.checkedPartials << " partials checked";
}

class PluckedBassNote : public ::testing::TestWithParam<PluckCase>
{
};

TEST_P (PluckedBassNote, everyCheckedPartialLandsAtItsLoweredFrequencyAndLeavesTheOldOne)
{
    constexpr double sampleRate = 48000.0;
    const auto& c = GetParam();
    const auto spectrum = shiftedPluck (c.layout, c.fundamentalHz, sampleRate);

    for (int p = 1; p <= c.checkedPartials; ++p)
    {
        SCOPED_TRACE (p);
        const auto oldHz = c.fundamentalHz * p;
        const auto expectedHz = oldHz * (double) halfStepDown();
        const auto measuredHz = partialFrequencyHz (spectrum, expectedHz);
        EXPECT_NEAR (centsBetween (measuredHz, expectedHz), 0.0, c.toleranceCents) << measuredHz << " Hz";
        EXPECT_LT (spectrum.levelDb (oldHz, 0.5), spectrum.levelDb (expectedHz, 0.5) - c.oldPitchBelowDb);
    }
}

/*  The studio engine's 4096-sample frames resolve every partial of the lowest string. The live
    engine's 1024-sample bins are 46.9 Hz wide at 48 kHz: below about 130 Hz the partials of a note
    lie 0.9 to 2.8 bins apart, inside the window's main lobe, so no frame finds them one by one and
    the upper partials keep a shift by a constant in hertz (45 to 85 cents high). There only the
    fundamental is real: it lands within 6 cents, or 7.3 at 98 Hz, where the second partial's lobe
    reaches into its region. */
INSTANTIATE_TEST_SUITE_P (EngineAndNote, PluckedBassNote,
                          ::testing::Values (PluckCase { FrameLayout::studio(), 41.2, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::studio(), 55.0, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::studio(), 73.4, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::studio(), 98.0, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::studio(), 130.8, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::studio(), 220.0, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::live(), 130.8, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::live(), 220.0, 6, 0.5, 40.0 },
                                             PluckCase { FrameLayout::live(), 41.2, 1, 6.0, 40.0 },
                                             PluckCase { FrameLayout::live(), 55.0, 1, 6.0, 40.0 },
                                             PluckCase { FrameLayout::live(), 73.4, 1, 6.0, 40.0 },
                                             PluckCase { FrameLayout::live(), 98.0, 1, 7.3, 40.0 }),
                          [] (const auto& testInfo)
                          {
                              const auto hz = testInfo.param.fundamentalHz;
                              return std::string (engineName (testInfo.param.layout)) + std::to_string ((int) hz)
                                   + "Point" + std::to_string ((int) std::lround (10.0 * hz) % 10) + "Hz";
                          });

//==============================================================================
namespace
{
/** Root mean square of x[begin .. end). */
double rms (const std::vector<float>& x, size_t begin, size_t end)
{
    auto sum = 0.0;
    for (auto n = begin; n < end; ++n)
        sum += (double) x[n] * (double) x[n];
    return std::sqrt (sum / (double) (end - begin));
}

struct IdleCase
{
    FrameLayout layout;
    /** Calls of 256 samples spent listening before the output is used again. */
    int listenedCalls;
};

static void PrintTo (const IdleCase& c, std::ostream* os)
{
    *os << engineName (c.layout) << ", " << c.listenedCalls << " calls listened";
}

class ListeningShifter : public ::testing::TestWithParam<IdleCase>
{
};
} // namespace

TEST_P (ListeningShifter, catchesUpAtOnceWithTheShiftedSignalAtItsLevelAndPitch)
{
    constexpr double sampleRate = 48000.0;
    const auto [layout, listenedCalls] = GetParam();
    const auto switchOn = (size_t) (2 * layout.frameLength + 256 * listenedCalls);

    // A steady two-partial tone that both engines resolve, so that level and pitch are the same at
    // every moment.
    auto input = sine (220.0, sampleRate, (int) switchOn + 2 * 65536, 0.3f);
    const auto second = sine (440.0, sampleRate, (int) input.size(), 0.15f);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] += second[n];

    const auto reference = shift (*downtuneShifter (layout), input, 256);

    // Shifting, then only listening, then shifting again from switchOn on.
    const auto shifter = downtuneShifter (layout);
    std::vector<float> output (input.size(), 0.0f);
    for (size_t start = 0; start < input.size(); start += 256)
    {
        const auto count = (int) std::min ((size_t) 256, input.size() - start);
        const float* in[] = { input.data() + start };
        float* out[] = { output.data() + start };
        const auto isListening = start >= (size_t) (2 * layout.frameLength) && start < switchOn;
        if (isListening)
            shifter->listen (in, count);
        else
            shifter->process (in, count, out, count);
        ASSERT_EQ (shifter->isListening(), isListening);
    }

    // No gap and no burst: every hop after switch-on has the steady level within 1 dB.
    const auto steadyRms = rms (reference, switchOn, switchOn + 65536);
    const auto hop = (size_t) layout.hopLength;
    for (auto begin = switchOn; begin + hop <= switchOn + 16 * hop; begin += hop)
    {
        SCOPED_TRACE (begin - switchOn);
        const auto levelDb = 20.0 * std::log10 (rms (output, begin, begin + hop) / steadyRms);
        EXPECT_NEAR (levelDb, 0.0, 1.0);
    }

    auto peak = 0.0f, referencePeak = 0.0f;
    for (auto n = switchOn; n < switchOn + 65536; ++n)
    {
        peak = std::max (peak, std::abs (output[n]));
        referencePeak = std::max (referencePeak, std::abs (reference[n]));
    }
    EXPECT_LT (peak, 1.12f * referencePeak);

    // At the lowered pitch.
    const auto spectrum = spectrumOf (output, (int) switchOn, 16, sampleRate);
    for (const auto hz : { 220.0, 440.0 })
    {
        SCOPED_TRACE (hz);
        const auto expectedHz = hz * (double) halfStepDown();
        EXPECT_NEAR (centsBetween (spectrum.peakFrequencyHz (expectedHz, 0.03 * expectedHz), expectedHz), 0.0, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Engines, ListeningShifter,
                          ::testing::Values (IdleCase { FrameLayout::live(), 1 }, IdleCase { FrameLayout::live(), 3 },
                                             IdleCase { FrameLayout::live(), 200 },
                                             IdleCase { FrameLayout::studio(), 5 },
                                             IdleCase { FrameLayout::studio(), 200 }),
                          [] (const auto& testInfo)
                          {
                              return std::string (engineName (testInfo.param.layout)) + "After"
                                   + std::to_string (testInfo.param.listenedCalls) + "Calls";
                          });
