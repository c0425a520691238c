#include "processor/TunerFeed.h"
#include "processor/TunerPitchDetector.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int windowLength = TunerPitchDetector::windowLength;

/** A decimated window of a low E string (41.2 Hz): loud enough to pass the level gate, so every lag is searched. */
TunerPitchDetector::Window lowEWindow (double decimatedRateHz)
{
    TunerPitchDetector::Window window;
    for (int k = 0; k < windowLength; ++k)
        window[(size_t) k] = (float) (0.5 * std::sin (twoPi * 41.2 * k / decimatedRateHz + 0.3));
    return window;
}

/** The search as written out plainly: three sums per lag in index order, one value at a time. */
float plainSearchFrequencyHz (const TunerPitchDetector::Window& window, float decimatedRateHz)
{
    auto sum = 0.0f;
    for (auto value : window)
        sum += value;

    TunerPitchDetector::Window x;
    for (int k = 0; k < windowLength; ++k)
        x[(size_t) k] = window[(size_t) k] - sum / (float) windowLength;

    const auto maxLag = std::min ((int) (decimatedRateHz / TunerPitchDetector::lowestFrequencyHz), windowLength - 2);
    const auto minLag = (int) (decimatedRateHz / 200.0f);
    auto bestCorrelation = 0.0f;
    auto bestLag = 0;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        auto sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
        for (int k = 0; k < windowLength - lag; ++k)
        {
            sxy += x[(size_t) k] * x[(size_t) (k + lag)];
            sxx += x[(size_t) k] * x[(size_t) k];
            syy += x[(size_t) (k + lag)] * x[(size_t) (k + lag)];
        }

        const auto d = std::sqrt (sxx * syy);
        const auto r = d > 1.0e-9f ? sxy / d : 0.0f;
        if (r > bestCorrelation)
        {
            bestCorrelation = r;
            bestLag = lag;
        }
    }

    return bestLag > 0 && bestCorrelation >= 0.25f ? decimatedRateHz / (float) bestLag : 0.0f;
}

//==============================================================================
void tunerAnalysis (benchmark::State& state)
{
    const auto decimatedRateHz = (float) state.range (0) / (float) TunerPitchDetector::decimationFactor;
    const auto window = lowEWindow (decimatedRateHz);

    for (auto _ : state)
        benchmark::DoNotOptimize (TunerPitchDetector::estimateFrequencyHz (window, decimatedRateHz));
}

/** Peer: the same search with three plain sums per lag. */
void tunerAnalysisPlainSearch (benchmark::State& state)
{
    const auto decimatedRateHz = (float) state.range (0) / (float) TunerPitchDetector::decimationFactor;
    const auto window = lowEWindow (decimatedRateHz);

    for (auto _ : state)
        benchmark::DoNotOptimize (plainSearchFrequencyHz (window, decimatedRateHz));
}

/** Reference: the lag products of every lag at once through FFTW (a zero-padded 2048-point transform, the
    power spectrum and its inverse), without the energies or the search. */
void tunerCorrelationFftw (benchmark::State& state)
{
    constexpr int size = 2 * windowLength;
    const auto window = lowEWindow ((double) state.range (0) / TunerPitchDetector::decimationFactor);

    auto* input = fftwf_alloc_real (size);
    auto* spectrum = fftwf_alloc_complex (size / 2 + 1);
    auto* products = fftwf_alloc_real (size);
    auto forward = fftwf_plan_dft_r2c_1d (size, input, spectrum, FFTW_MEASURE);
    auto inverse = fftwf_plan_dft_c2r_1d (size, spectrum, products, FFTW_MEASURE);

    for (auto _ : state)
    {
        std::copy (window.begin(), window.end(), input);
        std::fill (input + windowLength, input + size, 0.0f);
        fftwf_execute (forward);
        for (int bin = 0; bin <= size / 2; ++bin)
        {
            spectrum[bin][0] = spectrum[bin][0] * spectrum[bin][0] + spectrum[bin][1] * spectrum[bin][1];
            spectrum[bin][1] = 0.0f;
        }
        fftwf_execute (inverse);
        benchmark::DoNotOptimize (products[100]);
    }

    fftwf_destroy_plan (inverse);
    fftwf_destroy_plan (forward);
    fftwf_free (products);
    fftwf_free (spectrum);
    fftwf_free (input);
}

/** The whole tuner feed as the chain runs it: 0.1 s of input into the ring, then one analysis. */
void processorTunerFeed (benchmark::State& state)
{
    const auto rateHz = (double) state.range (0);
    const auto interval = (int) (rateHz * 0.1);

    TunerFeed feed;
    feed.prepare (rateHz);

    std::vector<float> input ((size_t) interval);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (0.5 * std::sin (twoPi * 41.2 * (double) i / rateHz));

    for (auto _ : state)
    {
        feed.push (input.data(), interval);
        benchmark::DoNotOptimize (feed.getReadingHz());
    }
}
} // namespace

BENCHMARK (tunerAnalysis)->Arg (48000)->Arg (44100)->Unit (benchmark::kMicrosecond);
BENCHMARK (tunerAnalysisPlainSearch)->Arg (48000)->Arg (44100)->Unit (benchmark::kMicrosecond);
BENCHMARK (tunerCorrelationFftw)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK (processorTunerFeed)->Arg (48000)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
