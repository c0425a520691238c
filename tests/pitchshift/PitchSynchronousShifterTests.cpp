/*
 * Checks the live pitch shifter by lowering synthesised notes a half step and measuring what comes
 * out. A run feeds the whole signal through a fresh shifter, followed by enough zeros to flush the
 * floor delay, and keeps the output and, when asked, the delay after each sample. The musical
 * tests then move the output earlier by the floor and compare it with expected partial
 * frequencies, or with a twin rendered directly at the lowered pitch. Further tests hold the
 * shifter to exact sample equality across call sizes and resets, to finite output on bad input,
 * and to no heap traffic while processing.
 */
#include "AllocationWatch.h"
#include "CaseNames.h"
#include "pitchshift/DowntuneMeasures.h"
#include "pitchshift/PitchSynchronousShifter.h"
#include "pitchshift/ShifterTestSignals.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using DowntuneMeasures::Note;

namespace
{
// Widened from the same float the shifter is given, so expected frequencies carry the identical
// rounding, about 0.94387. Computing the ratio afresh in double would compare against a slightly
// different target.
const double downRatio = (double) ShifterTestSignals::halfStepDown();

// The result of one run. The delay methods index delays by output sample, so they need a run made
// with traceDelay; without it delays stays empty and only output and aligned() are usable.
struct LiveRun
{
    // Longer than the input by floorSamples, because the input is followed by that many zeros.
    std::vector<float> output;
    /** The engine's delay for every output sample, samples. */
    std::vector<double> delays;
    // The shifter's latencySamples() and maximumDelaySamples(), read once after prepare.
    int floorSamples = 0, maximumDelaySamples = 0;

    /** The output moved earlier by the floor delay, as long as the input. */
    std::vector<float> aligned() const
    {
        // Drops the first floorSamples outputs and appends as many zeros, so the result keeps
        // output.size(). Sample n then lines up with input sample n wherever the delay sits at the
        // floor.
        std::vector<float> y (output.begin() + floorSamples, output.end());
        y.resize (output.size(), 0.0f);
        return y;
    }

    /** The mean and the largest delay over output samples first to last - 1, ms. */
    std::pair<double, double> delayMs (double sampleRate, double firstSeconds, double lastSeconds) const
    {
        // The seconds are truncated to sample indices, and last is exclusive: 0.5 to 1.0 s at 48
        // kHz covers samples 24000 to 47999. The range must not be empty, since the mean divides
        // by its length, and it must end within the traced samples.
        const auto first = (size_t) (firstSeconds * sampleRate), last = (size_t) (lastSeconds * sampleRate);
        auto sum = 0.0, largest = 0.0;
        for (auto n = first; n < last; ++n)
        {
            sum += delays[n];
            largest = std::max (largest, delays[n]);
        }
        return { 1000.0 * sum / (double) (last - first) / sampleRate, 1000.0 * largest / sampleRate };
    }

    /** How much later than the floor each sample of aligned() plays its input. */
    std::vector<double> lateSamples() const
    {
        // Output sample n + floorSamples becomes aligned sample n, so the delays are read at the
        // same offset. This keeps entry n describing aligned()[n], and the list is as long as the
        // input.
        std::vector<double> late (delays.size() - (size_t) floorSamples);
        for (size_t n = 0; n < late.size(); ++n)
            late[n] = delays[n + (size_t) floorSamples] - floorSamples;
        return late;
    }

    /** The delay at which input sample inputIndex is heard: the first output sample that reads at or
        past it. */
    double delayHearing (size_t inputIndex) const
    {
        // The search can start at inputIndex because output n reads input n - delay, and a delay
        // that is not negative cannot reach the sample any earlier. With a delay of 400, input
        // 1000 is first heard at output 1400.
        for (size_t n = inputIndex; n < delays.size(); ++n)
            if ((double) n - delays[n] >= (double) inputIndex)
                return delays[n];
        // Input that is never reached yields infinity, so a comparison against an upper limit
        // fails instead of passing on a made-up value.
        return std::numeric_limits<double>::infinity();
    }
};

/** Lowers input by a half step in calls of blockSize samples, tracing the delay sample by sample
    when traceDelay is set (then in calls of one sample). */
LiveRun runLive (const std::vector<float>& input, double sampleRate, int blockSize = 64, bool attackReset = true,
                 bool traceDelay = false)
{
    auto shifter = std::make_unique<PitchSynchronousShifter>();
    // The ratio goes in before prepare so that it is in force from the first sample. Set on a
    // shifter already running, it would wait for the next reset.
    shifter->setRatio (ShifterTestSignals::halfStepDown());
    shifter->prepare (sampleRate, blockSize);
    shifter->setAttackReset (attackReset);

    LiveRun run;
    run.floorSamples = shifter->latencySamples();
    run.maximumDelaySamples = shifter->maximumDelaySamples();
    // The extra floorSamples of output, fed by the zeros appended to the input, let the end of the
    // signal emerge at the floor delay instead of being cut off.
    run.output.resize (input.size() + (size_t) run.floorSamples, 0.0f);
    auto padded = input;
    padded.resize (run.output.size(), 0.0f);

    // currentDelaySamples() can only be read between calls, so a delay for every sample takes
    // calls of one sample. The output is unaffected, because the result does not depend on how the
    // input is split; the streaming test checks that.
    const auto step = traceDelay ? 1 : blockSize;
    for (size_t start = 0; start < padded.size(); start += (size_t) step)
    {
        // The last call is shortened to what remains, so neither buffer is overrun when the length
        // is no multiple of step.
        const auto count = (int) std::min ((size_t) step, padded.size() - start);
        shifter->process (padded.data() + start, run.output.data() + start, count);
        if (traceDelay)
            run.delays.push_back (shifter->currentDelaySamples());
    }
    return run;
}

double milliseconds (double samples, double sampleRate)
{
    return 1000.0 * samples / sampleRate;
}

// A NaN never wins the comparison inside std::max and so leaves the peak as it was. Callers that
// may meet one therefore check allFinite as well. An empty signal gives 0.
double largestMagnitude (const std::vector<float>& x)
{
    auto peak = 0.0f;
    for (const auto v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace

//==============================================================================
/** Every tabulated fractional position and the ones between: the response against the exact
    fractional delay, to 8 kHz at 44.1 kHz (the strictest rate). */
TEST (SincInterpolatorResponse, isFlatAndAccurateTo8kHzAt44k1AtEveryFractionalPosition)
{
    const SincInterpolator interpolator;
    constexpr double sampleRate = 44100.0;
    // The error starts below anything the loop can produce: the 1.0e-12 added before the logarithm
    // limits a perfect match to -240 dB.
    auto worstDeviationDb = 0.0, worstErrorDb = -300.0;

    // Four steps per table phase put three test positions between neighbouring phases. The
    // fraction runs from 0 to just under 1.
    for (int step = 0; step < 4 * SincInterpolator::phaseCount; ++step)
    {
        const auto fraction = (float) step / (4.0f * SincInterpolator::phaseCount);
        for (double hz = 50.0; hz <= 8000.0; hz += 50.0)
        {
            const auto w = DowntuneMeasures::twoPi * hz / sampleRate;
            // The taps hold a unit complex exponential whose phase is zero at tap tapsBefore, the
            // sample at fraction 0. Reading at fraction f should therefore return exactly the
            // exponential at angle w * f.
            float re[SincInterpolator::tapCount], im[SincInterpolator::tapCount];
            for (int k = 0; k < SincInterpolator::tapCount; ++k)
            {
                re[k] = (float) std::cos (w * (k - SincInterpolator::tapsBefore));
                im[k] = (float) std::sin (w * (k - SincInterpolator::tapsBefore));
            }
            // The interpolator reads real samples, so the cosine and sine parts are read
            // separately with the same fraction and joined into one complex value. That gives
            // magnitude and phase from a single position, with no averaging over time.
            const std::complex<double> read (interpolator.read (re, fraction), interpolator.read (im, fraction));
            const auto exact = std::polar (1.0, w * (double) fraction);
            // The exact response has magnitude 1, which is 0 dB, so the decibel value is itself
            // the deviation.
            worstDeviationDb = std::max (worstDeviationDb, std::abs (20.0 * std::log10 (std::abs (read))));
            // The distance between the complex values also catches timing errors, which the
            // magnitude alone would miss. The limit of -50 dB allows an error of about 0.3 percent
            // of the amplitude.
            worstErrorDb = std::max (worstErrorDb, 20.0 * std::log10 (std::abs (read - exact) + 1.0e-12));
        }
    }

    std::printf ("interpolator to 8 kHz at 44.1 kHz: magnitude within %.4f dB, error at most %.1f dB\n",
                 worstDeviationDb, worstErrorDb);
    EXPECT_LT (worstDeviationDb, 0.02);
    EXPECT_LT (worstErrorDb, -50.0);
}

//==============================================================================
struct StiffNoteCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores, as
    // GoogleTest requires.
    const char* name;
    double fundamentalHz;
    double sampleRate;
    // The largest error allowed for each of the first six partials, in hundredths of a half step.
    double centsAllowed;
};

class LiveStiffNote : public ::testing::TestWithParam<StiffNoteCase>
{
};

// Two conditions are needed for each partial: a peak at the new frequency, and little left at the
// old one. An output that mixed the unshifted note with a correctly lowered one could pass the
// first alone.
TEST_P (LiveStiffNote, everyPartialLandsAtItsLoweredFrequencyAndTheOldPitchIsGone)
{
    const auto& c = GetParam();
    const auto input =
        DowntuneMeasures::render (DowntuneMeasures::singleNote (c.fundamentalHz, 4.0), c.sampleRate, 1.0);
    const auto output = runLive (input, c.sampleRate).aligned();
    const DowntuneMeasures::PaddedSpectrum spectrum (output, c.sampleRate, 0.2, 2.0);
    // Old and new partials of B0 lie 1.7 Hz apart: their levels need a window with low side lobes.
    const DowntuneMeasures::PaddedSpectrum levels (output, c.sampleRate, 0.2, 3.6, true);

    // leastDrop starts far above any real level difference, so the first partial replaces it.
    auto worst = 0.0, leastDrop = 1.0e9;
    for (int p = 1; p <= 6; ++p)
    {
        SCOPED_TRACE (p);
        const auto oldHz = DowntuneMeasures::partialHz (c.fundamentalHz, p);
        // Lowering multiplies every partial by the same ratio, so the target is taken from the
        // partial's own frequency. For a partial at 30.87 Hz it is about 29.14 Hz.
        const auto newHz = downRatio * oldHz;
        const auto cents = spectrum.peakCents (newHz);
        EXPECT_LE (std::abs (cents), c.centsAllowed);
        worst = std::max (worst, std::abs (cents));

        // Old and new lie 100 cents apart; each level is taken within a sixth of that.
        const auto drop = levels.levelDb (newHz, 0.01 * newHz) - levels.levelDb (oldHz, 0.01 * oldHz);
        // 40 dB means that the old partial keeps at most a hundredth of the new one's amplitude.
        EXPECT_GE (drop, 40.0);
        leastDrop = std::min (leastDrop, drop);
    }
    std::printf ("%-4s at %6.0f Hz: worst partial %.3f cents, old pitch %.1f dB below\n", c.name, c.sampleRate, worst,
                 leastDrop);
}

static std::vector<StiffNoteCase> stiffNoteCases()
{
    const std::pair<const char*, double> notes[] = { { "B0", 30.87 }, { "E1", 41.2 }, { "A1", 55.0 },
                                                     { "D2", 73.42 }, { "G2", 98.0 }, { "C3", 130.81 },
                                                     { "A3", 220.0 }, { "G4", 392.0 } };
    std::vector<StiffNoteCase> cases;
    // Eight notes at three rates make 24 cases. Only B0 lies below 35 Hz and is allowed a whole
    // cent; the others get half a cent.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& [name, hz] : notes)
            cases.push_back ({ name, hz, rate, hz < 35.0 ? 1.0 : 0.5 });
    return cases;
}

// The rate is appended because each note occurs once per rate, and names within a suite must be
// unique.
static std::string stiffNoteName (const ::testing::TestParamInfo<StiffNoteCase>& info)
{
    return std::string (info.param.name) + "_" + CaseNames::number (info.param.sampleRate);
}

INSTANTIATE_TEST_SUITE_P (NotesAndRates, LiveStiffNote, ::testing::ValuesIn (stiffNoteCases()), stiffNoteName);

//==============================================================================
TEST (LiveDelay, singleNotesStayNearTheFloorAndNeverReachTheCeiling)
{
    constexpr double sampleRate = 48000.0;
    const std::pair<const char*, double> notes[] = { { "B0", 30.87 }, { "E1", 41.2 }, { "A1", 55.0 },
                                                     { "D2", 73.42 }, { "G2", 98.0 }, { "C3", 130.81 },
                                                     { "A3", 220.0 }, { "G4", 392.0 } };
    // B0 is left out of this average, which covers the seven notes from E1 up, but its largest
    // delay is still checked in the loop.
    auto sumOfMeans = 0.0;
    auto notesFromE1 = 0;
    for (const auto& [name, hz] : notes)
    {
        SCOPED_TRACE (name);
        const auto input = DowntuneMeasures::render (DowntuneMeasures::singleNote (hz, 2.0), sampleRate, 1.0);
        const auto run = runLive (input, sampleRate, 64, true, true);

        const auto [meanMs, largestMs] = run.delayMs (sampleRate, 0.0, 2.0);
        std::printf ("%s: delay mean %.2f ms, largest %.2f ms (floor %.2f ms)\n", name, meanMs, largestMs,
                     milliseconds (run.floorSamples, sampleRate));

        EXPECT_LE (largestMs, milliseconds (run.maximumDelaySamples, sampleRate));
        // One period of B0 lasts 32.4 ms and one of E1 24.3 ms, so both limits lie a few
        // milliseconds above the longest period they cover.
        EXPECT_LE (largestMs, hz < 35.0 ? 36.0 : 30.0);
        if (hz > 35.0)
        {
            sumOfMeans += meanMs;
            ++notesFromE1;
        }
    }
    std::printf ("single notes from E1 up: mean delay %.2f ms\n", sumOfMeans / notesFromE1);
    EXPECT_LE (sumOfMeans / notesFromE1, 9.0);
}

TEST (LiveDelay, aNoteAfterSilenceAndEveryAttackAreHeardAtTheFloor)
{
    constexpr double sampleRate = 48000.0;
    auto notes = DowntuneMeasures::bassLine();
    // A pause before the last four notes.
    for (size_t i = notes.size() - 4; i < notes.size(); ++i)
    {
        // Start and end move together, which keeps each note's length and leaves 0.4 s more before
        // the fourth note from the end.
        notes[i].startSeconds += 0.4;
        notes[i].endSeconds += 0.4;
    }
    const auto input = DowntuneMeasures::render (notes, sampleRate, 1.0);

    // Filled in loop order, with attack reset first and without it second; the final comparison
    // relies on that order.
    std::vector<double> means;
    for (const auto attackReset : { true, false })
    {
        SCOPED_TRACE (attackReset ? "attack reset" : "no attack reset");
        const auto run = runLive (input, sampleRate, 64, attackReset, true);
        auto sum = 0.0;
        auto onTime = 0;
        std::printf ("%s: attacks after the floor, ms:", attackReset ? "attack reset" : "no reset");
        for (size_t i = 0; i < notes.size(); ++i)
        {
            // Asks when the note's first sample is reached, then subtracts the floor, so 0 ms
            // means the attack came as early as the shifter allows.
            const auto heardAt = run.delayHearing ((size_t) (notes[i].startSeconds * sampleRate));
            const auto lateMs = milliseconds (heardAt - run.floorSamples, sampleRate);
            std::printf (" %.1f", lateMs);
            sum += lateMs;
            onTime += lateMs <= 1.0 ? 1 : 0;
            // The note after the pause starts at the floor whether attacks reset or not.
            if (i == notes.size() - 4)
            {
                EXPECT_LE (lateMs, 1.0);
            }
        }
        std::printf ("\n  mean %.2f ms, %d of %d within 1 ms\n", sum / (double) notes.size(), onTime,
                     (int) notes.size());
        means.push_back (sum / (double) notes.size());
    }
    // The reset must cut the mean lateness by more than a quarter: if attacks come 8 ms late
    // without it, they must average under 6 ms with it.
    EXPECT_LT (means[0], 0.75 * means[1]) << "the attack reset brings the attacks nearer the floor";
}

//==============================================================================
namespace
{
/** The SPECTRAL engine's output, moved earlier by its latency. */
std::vector<float> runSpectral (const std::vector<float>& input)
{
    auto shifter = std::make_unique<SpectralPitchShifter>();
    ShifterTestSignals::configureForDowntune (*shifter);
    auto padded = input;
    // Padding by the latency and then dropping the same number of samples from the front returns
    // exactly the input's length, aligned with the input.
    padded.resize (input.size() + (size_t) shifter->latencySamples(), 0.0f);
    const auto output = ShifterTestSignals::shift (*shifter, padded, 256);
    return { output.begin() + shifter->latencySamples(), output.end() };
}
} // namespace

// The parameter is the sample rate in Hz.
class LiveBassLine : public ::testing::TestWithParam<double>
{
};

TEST_P (LiveBassLine, soundsLikeItsExactlyLoweredTwinWithFewClicks)
{
    const auto sampleRate = GetParam();
    const auto notes = DowntuneMeasures::bassLine();
    const auto input = DowntuneMeasures::render (notes, sampleRate, 1.0);
    // The same notes synthesised with their frequencies already lowered. The twin never passes
    // through a shifter, so differences from it measure the shifter's own colouring.
    const auto twin = DowntuneMeasures::render (notes, sampleRate, downRatio);
    const auto run = runLive (input, sampleRate, 64, true, true);
    const auto output = run.aligned();

    const auto distance = DowntuneMeasures::logSpectralDistanceDb (output, twin, sampleRate);
    // Takes the extra delay of each aligned sample as well, since the output may run later than
    // the twin by an amount that changes along the line.
    const auto clicks = DowntuneMeasures::clicksPerMinute (output, twin, sampleRate, run.lateSamples());
    std::printf ("bass line at %.0f Hz: log-spectral distance %.3f dB, %.1f clicks per minute\n", sampleRate, distance,
                 clicks);
    EXPECT_LE (distance, 0.8);
    EXPECT_LE (clicks, 16.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, LiveBassLine, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const ::testing::TestParamInfo<double>& rate) { return CaseNames::number (rate.param); });

TEST (LiveDoubleStops, areNoFurtherFromTheirTwinsThanTheSpectralEngine)
{
    constexpr double sampleRate = 48000.0;
    const std::tuple<const char*, double, double> stops[] = {
        { "A1+E2", 55.0, 82.41 }, { "E1+B1", 41.2, 61.74 }, { "G2+B2", 98.0, 123.47 }, { "D2+F#2", 73.42, 92.5 }
    };
    for (const auto& [name, low, high] : stops)
    {
        SCOPED_TRACE (name);
        const auto notes = DowntuneMeasures::doubleStop (low, high, 3.0);
        const auto input = DowntuneMeasures::render (notes, sampleRate, 1.0);
        const auto twin = DowntuneMeasures::render (notes, sampleRate, downRatio);
        const auto run = runLive (input, sampleRate, 64, true, true);

        const auto live = DowntuneMeasures::logSpectralDistanceDb (run.aligned(), twin, sampleRate);
        const auto spectral = DowntuneMeasures::logSpectralDistanceDb (runSpectral (input), twin, sampleRate);
        const auto [meanMs, largestMs] = run.delayMs (sampleRate, 0.0, 3.0);
        std::printf ("%-6s distance live %.3f dB, spectral %.3f dB; delay mean %.2f ms, largest %.2f ms\n", name, live,
                     spectral, meanMs, largestMs);
        // The live engine must match or beat the spectral one and also stay under a fixed limit,
        // so a worse spectral engine cannot loosen the test.
        EXPECT_LE (live, spectral);
        EXPECT_LE (live, 0.6);
        // Two notes at once are allowed a far longer mean delay than the 9 ms asked of single
        // notes, but the shifter's own maximum still binds.
        EXPECT_LE (meanMs, 30.0);
        EXPECT_LE (largestMs, milliseconds (run.maximumDelaySamples, sampleRate));
    }
}

TEST (LiveSlides, stayCloseToTheirTwinsWithTheDelayOfASingleNote)
{
    constexpr double sampleRate = 48000.0;
    // Up a fourth from A1 and down a fourth from G2, each over 300 ms.
    const std::tuple<const char*, double, double> slides[] = { { "A1 to D2", 55.0, 73.42 },
                                                               { "G2 to D2", 98.0, 73.42 } };
    for (const auto& [name, from, to] : slides)
    {
        SCOPED_TRACE (name);
        const auto input = DowntuneMeasures::renderSlide (from, to, 0.5, 0.3, sampleRate, 1.0);
        const auto twin = DowntuneMeasures::renderSlide (from, to, 0.5, 0.3, sampleRate, downRatio);
        const auto run = runLive (input, sampleRate, 64, true, true);

        const auto live = DowntuneMeasures::logSpectralDistanceDb (run.aligned(), twin, sampleRate);
        const auto spectral = DowntuneMeasures::logSpectralDistanceDb (runSpectral (input), twin, sampleRate);
        // The slide and the 200 ms after it.
        const auto [meanMs, largestMs] = run.delayMs (sampleRate, 0.5, 1.0);
        std::printf (
            "slide %-9s distance live %.3f dB, spectral %.3f dB; delay while sliding mean %.2f ms, largest %.2f ms\n",
            name, live, spectral, meanMs, largestMs);
        EXPECT_LE (live, spectral);
        EXPECT_LE (meanMs, 20.0);
        EXPECT_LE (largestMs, 40.0);
    }
}

//==============================================================================
TEST (LiveStreaming, anySplitIntoCallsGivesTheSameOutputAsOneLongCall)
{
    constexpr double sampleRate = 48000.0;
    const auto input = DowntuneMeasures::render (DowntuneMeasures::bassLine(), sampleRate, 1.0);

    // Prepared for 256-sample blocks; one call of the whole line is far longer than that.
    PitchSynchronousShifter whole;
    // No ratio is set here or in the loop below, so both sides run at the shifter's default and
    // differ only in how the input is split.
    whole.prepare (sampleRate, 256);
    std::vector<float> expected (input.size());
    whole.process (input.data(), expected.data(), (int) input.size());

    // The sizes include single samples, odd lengths, the prepared 256 and its neighbour 255, and
    // calls longer than prepared.
    for (const auto blockSize : { 1, 7, 32, 64, 255, 256, 480, 1024, 4096 })
    {
        SCOPED_TRACE (blockSize);
        PitchSynchronousShifter shifter;
        shifter.prepare (sampleRate, 256);
        // In place, as a host's buffer is processed.
        auto buffer = input;
        for (size_t start = 0; start < buffer.size(); start += (size_t) blockSize)
        {
            const auto count = (int) std::min ((size_t) blockSize, buffer.size() - start);
            shifter.process (buffer.data() + start, buffer.data() + start, count);
        }
        // An empty call must leave the buffer untouched; the comparison that follows would show
        // any write.
        shifter.process (buffer.data(), buffer.data(), 0);
        // Equality is exact, so every decision in the shifter has to depend on the sample position
        // alone, never on where a call begins or ends.
        EXPECT_EQ (buffer, expected);
    }
}

TEST (LiveStreaming, unitRatioIsAPureDelayOfTheFloor)
{
    constexpr double sampleRate = 44100.0;
    const auto input = DowntuneMeasures::render (DowntuneMeasures::bassLine(), sampleRate, 1.0);
    PitchSynchronousShifter shifter;
    // At a ratio of 1 reading keeps pace with writing, so the delay has no reason to leave the
    // floor.
    shifter.setRatio (1.0f);
    shifter.prepare (sampleRate, 512);
    std::vector<float> output (input.size());
    shifter.process (input.data(), output.data(), (int) input.size());

    const auto floor = (size_t) shifter.latencySamples();
    // The first floor samples must be silence and the rest bit-exact copies, which rules out even
    // rounding from interpolation.
    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_EQ (output[n], n >= floor ? input[n - floor] : 0.0f) << n;
    EXPECT_EQ (shifter.currentDelaySamples(), (double) floor);
}

TEST (LiveStreaming, resetStartsAfreshAndSetRatioWaitsForIt)
{
    constexpr double sampleRate = 48000.0;
    const auto input = DowntuneMeasures::render (DowntuneMeasures::bassLine(), sampleRate, 1.0);
    std::vector<float> fresh (input.size()), again (input.size());

    PitchSynchronousShifter reference;
    reference.prepare (sampleRate, 128);
    reference.process (input.data(), fresh.data(), (int) input.size());

    PitchSynchronousShifter shifter;
    shifter.prepare (sampleRate, 128);
    // Leaves the shifter in the middle of the line, 0.625 s in, with history that a partial reset
    // would carry into the next run.
    shifter.process (input.data(), again.data(), 30000);
    // A ratio set while running is only held: getRatio() must still report the one in use.
    shifter.setRatio (0.5f);
    EXPECT_FLOAT_EQ (shifter.getRatio(), ShifterTestSignals::halfStepDown());
    // Replaces the held 0.5 before the reset, which would otherwise adopt it and make the
    // comparison with fresh meaningless.
    shifter.setRatio (ShifterTestSignals::halfStepDown());
    shifter.reset();
    EXPECT_EQ (shifter.currentDelaySamples(), (double) shifter.latencySamples());
    shifter.process (input.data(), again.data(), (int) input.size());
    EXPECT_EQ (again, fresh);
}

TEST (LiveRobustness, aQuietNoteIsLoweredLikeALoudOne)
{
    // A note from -54 dBFS down to about -70 dBFS, as the tail of a long note goes, above the level
    // that counts as silence.
    constexpr double sampleRate = 48000.0;
    auto input = DowntuneMeasures::render (DowntuneMeasures::singleNote (55.0, 2.0), sampleRate, 1.0);
    // Scales the loudest sample to 0.002 of full scale, which is -54 dBFS. The note must not be
    // silent, as its peak is the divisor.
    const auto gain = 2.0e-3 / largestMagnitude (input);
    for (auto& x : input)
        x = (float) (x * gain);
    const DowntuneMeasures::PaddedSpectrum spectrum (runLive (input, sampleRate).aligned(), sampleRate, 0.2, 1.5);
    EXPECT_LE (std::abs (spectrum.peakCents (downRatio * DowntuneMeasures::partialHz (55.0, 1), 110.0)), 0.5);
}

//==============================================================================
TEST (LiveRobustness, silenceDcNoiseAndNonFiniteSamplesGiveFiniteBoundedOutput)
{
    constexpr double sampleRate = 48000.0;
    const auto length = (int) (2.0 * sampleRate);

    {
        SCOPED_TRACE ("silence");
        const auto output = runLive (std::vector<float> ((size_t) length, 0.0f), sampleRate).output;
        EXPECT_EQ (largestMagnitude (output), 0.0);
    }
    {
        SCOPED_TRACE ("DC");
        const auto output = runLive (std::vector<float> ((size_t) length, 0.5f), sampleRate).aligned();
        // The first 100 samples are skipped because the constant starts as a step from silence,
        // and the last 1000 because aligned() ends in appended zeros. In between, even a brief
        // change of gain would show on a constant signal.
        for (size_t n = 100; n + 1000 < output.size(); ++n)
            ASSERT_NEAR (output[n], 0.5f, 1.0e-4f) << n;
    }
    {
        SCOPED_TRACE ("noise");
        // The fixed seed gives the same generator sequence on every run, so a failure can be
        // repeated.
        std::mt19937 generator (7);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        std::vector<float> noise ((size_t) length);
        for (auto& v : noise)
            v = uniform (generator);
        const auto output = runLive (noise, sampleRate).output;
        EXPECT_TRUE (allFinite (output));
        // Noise has no period to lock on to, so the peak may rise to one and a half times the
        // input's limit of 0.5.
        EXPECT_LE (largestMagnitude (output), 0.75);
    }
    {
        SCOPED_TRACE ("NaN and infinities among the samples");
        auto input = DowntuneMeasures::render (DowntuneMeasures::bassLine(), sampleRate, 1.0);
        auto cleaned = input;
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
        for (size_t i = 0; i < 30; ++i)
        {
            // Spreads 30 bad samples evenly, at least 1000 samples from either end, with ten each
            // of NaN, plus infinity and minus infinity. The input has to be longer than 2000
            // samples, or the unsigned subtraction would wrap.
            const auto at = 1000 + i * (input.size() - 2000) / 30;
            input[at] = bad[i % 3];
            cleaned[at] = 0.0f;
        }
        const auto output = runLive (input, sampleRate).output;
        EXPECT_TRUE (allFinite (output));
        // A non-finite sample counts as silence: exactly as if it had been zero.
        EXPECT_EQ (output, runLive (cleaned, sampleRate).output);
        EXPECT_LE (largestMagnitude (output), 1.2 * largestMagnitude (cleaned));
    }
}

TEST (LiveRealTime, processAndResetNeitherAllocateNorFreeAtAnyBlockSize)
{
    if (! AllocationWatch::canWatch())
        GTEST_SKIP() << "this C library's allocator cannot be watched";

    constexpr double sampleRate = 48000.0;
    auto input = DowntuneMeasures::render (DowntuneMeasures::bassLine(), sampleRate, 1.0);
    // Puts the handling of non-finite samples under the watch too. The first six calls cover 4456
    // samples, so this one falls in the seventh, the 20000-sample call.
    input[5000] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> output (input.size());

    PitchSynchronousShifter shifter;
    shifter.prepare (sampleRate, 256);
    // Calls of every kind, the last longer than prepared, a reset and a new ratio among them.
    const int blockSizes[] = { 1, 7, 32, 64, 256, 4096, 20000 };
    size_t start = 0;
    // One round of seven calls takes 24456 samples. Call 40 comes after five rounds and five more
    // calls, at sample 122640, so the line must last longer than about 2.56 s at 48 kHz for the
    // reset to be exercised.
    for (int call = 0; start < input.size(); ++call)
    {
        const auto count = (int) std::min ((size_t) blockSizes[call % 7], input.size() - start);
        // Made anew for each call, after the buffers exist and prepare has run, so it counts only
        // what setRatio, reset and process do.
        AllocationWatch watch;
        if (call == 40)
        {
            // Set before the reset so that the reset has a new ratio to take up, and that change
            // is watched as well.
            shifter.setRatio (0.9f);
            shifter.reset();
        }
        shifter.process (input.data() + start, output.data() + start, count);
        ASSERT_EQ (watch.calls(), 0) << "call " << call << " of " << count << " samples";
        start += (size_t) count;
    }
    EXPECT_TRUE (allFinite (output));
}
