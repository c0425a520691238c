#include "pitchshift/HalfBinRealFft.h"
#include "pitchshift/PitchSynchronousShifter.h"
#include "pitchshift/SpectralPitchShifter.h"

#include <SoundTouch.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

/*  One run compares our transforms with FFTW's single-precision real transforms of the same lengths,
    the downtune engines (LIVE, the pitch-synchronous shifter; SPECTRAL and STUDIO, the spectral
    shifter at 1024 and 4096) with Rubber Band's real-time engines and SoundTouch at the same pitch
    ratio and block size, the shifter's cost per frame with one FFTW transform pair of its frame
    length, and the longest single call of LIVE and SPECTRAL at small blocks. Compare the medians: --benchmark_repetitions=10 --benchmark_report_aggregates_only=true.
    The whole processor with the downtune on is measured with the processor's benchmarks. */

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

float downtuneFactor()
{
    return (float) std::pow (2.0, (double) (-1.0f / 12.0f));
}

std::vector<float> randomFrame (int fftSize)
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> frame ((size_t) fftSize);
    for (auto& x : frame)
        x = uniform (generator);
    return frame;
}

/** Ten seconds of plucked bass notes over the open strings, each with eight decaying partials. */
const std::vector<float>& bassSignal()
{
    static const auto signal = []
    {
        const double notesHz[] = { 41.2, 55.0, 73.4, 98.0, 61.7, 82.4 };
        const auto noteLength = (int) (0.5 * sampleRate);
        std::vector<float> x ((size_t) (10.0 * sampleRate), 0.0f);

        for (size_t n = 0; n < x.size(); ++n)
        {
            const auto note = (int) n / noteLength;
            const auto t = (double) ((int) n % noteLength) / sampleRate;
            auto value = 0.0;
            for (int p = 1; p <= 8; ++p)
                value += 0.3 / p * std::exp (-(1.0 + 0.5 * p) * t)
                       * std::sin (6.283185307179586 * notesHz[note % 6] * p * t);
            x[n] = (float) (value * std::min (1.0, t / 0.003));
        }
        return x;
    }();
    return signal;
}

/** Audio seconds processed per second of benchmark time: the real-time factor. */
void setRealTimeFactor (benchmark::State& state, int64_t samplesPerIteration)
{
    state.counters["realTimeFactor"] =
        benchmark::Counter ((double) samplesPerIteration / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

//==============================================================================
template <int frameLength>
static void HalfBinRealFft_ForwardInverse (benchmark::State& state)
{
    auto fft = std::make_unique<HalfBinRealFft<frameLength>>();
    fft->prepare();
    auto frame = randomFrame (frameLength);
    std::vector<std::complex<float>> spectrum (frameLength / 2);

    for (auto _ : state)
    {
        fft->forward (frame.data(), spectrum.data());
        fft->inverse (spectrum.data(), frame.data());
        for (auto& x : frame)
            x *= 1.0f / (float) frameLength;
        benchmark::DoNotOptimize (frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE (HalfBinRealFft_ForwardInverse, 1024);
BENCHMARK_TEMPLATE (HalfBinRealFft_ForwardInverse, 4096);

/** One r2c and one c2r transform of state.range (0) samples, the reference for a frame's cost. */
static void Fftw_RealForwardInverse (benchmark::State& state)
{
    const auto fftSize = (int) state.range (0);
    auto* frame = fftwf_alloc_real ((size_t) fftSize);
    auto* spectrum = fftwf_alloc_complex ((size_t) fftSize / 2 + 1);
    const auto forward = fftwf_plan_dft_r2c_1d (fftSize, frame, spectrum, FFTW_MEASURE);
    const auto inverse = fftwf_plan_dft_c2r_1d (fftSize, spectrum, frame, FFTW_MEASURE);

    const auto source = randomFrame (fftSize);
    std::copy (source.begin(), source.end(), frame);

    for (auto _ : state)
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
        for (int i = 0; i < fftSize; ++i)
            frame[i] *= 1.0f / (float) fftSize;
        benchmark::DoNotOptimize (frame);
        benchmark::ClobberMemory();
    }

    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (spectrum);
    fftwf_free (frame);
}
BENCHMARK (Fftw_RealForwardInverse)->Arg (1024)->Arg (4096);

//==============================================================================
/** The shifter lowering the bass signal by a half step, in calls of callSize samples. */
static void runShifter (benchmark::State& state, int frameLength, int callSize)
{
    auto shifter = std::make_unique<SpectralPitchShifter>();
    shifter->configure (frameLength);
    shifter->setTransposeFactor (downtuneFactor());
    shifter->setMultiplicativeLimit (1.0f);

    const auto& input = bassSignal();
    std::vector<float> output ((size_t) callSize);
    size_t position = 0;

    for (auto _ : state)
    {
        const float* in[] = { input.data() + position };
        float* out[] = { output.data() };
        shifter->process (in, callSize, out, callSize);
        benchmark::DoNotOptimize (output.data());

        position += (size_t) callSize;
        if (position + (size_t) callSize > input.size())
            position = 0;
    }

    setRealTimeFactor (state, callSize);
}

/** The engine as the processor runs it: 256-sample calls; argument: frame length (1024 live, 4096 studio). */
static void SpectralPitchShifter_Bass48k (benchmark::State& state)
{
    runShifter (state, (int) state.range (0), blockSize);
    state.SetLabel (state.range (0) == 1024 ? "SPECTRAL" : "STUDIO");
}
BENCHMARK (SpectralPitchShifter_Bass48k)->Arg (1024)->Arg (4096);

/** One frame per iteration: calls of one hop, each of which analyses, shifts and synthesises one
    frame; compare with Fftw_RealForwardInverse of the same length. */
static void SpectralPitchShifter_PerFrame (benchmark::State& state)
{
    const auto layout = state.range (0) == 1024 ? FrameLayout::live() : FrameLayout::studio();
    runShifter (state, layout.frameLength, layout.hopLength);
    state.SetLabel (state.range (0) == 1024 ? "live engine" : "studio engine");
}
BENCHMARK (SpectralPitchShifter_PerFrame)->Arg (1024)->Arg (4096);

static void RubberBand_Bass48k (benchmark::State& state)
{
    using RubberBand::RubberBandStretcher;
    const auto engine =
        state.range (0) == 0 ? RubberBandStretcher::OptionEngineFaster : RubberBandStretcher::OptionEngineFiner;
    RubberBandStretcher stretcher ((size_t) sampleRate, 1, RubberBandStretcher::OptionProcessRealTime | engine, 1.0,
                                   (double) downtuneFactor());
    stretcher.setMaxProcessSize (blockSize);

    const auto& input = bassSignal();
    std::vector<float> output (4 * blockSize);
    size_t position = 0;

    for (auto _ : state)
    {
        const float* in[] = { input.data() + position };
        stretcher.process (in, blockSize, false);

        for (auto available = stretcher.available(); available > 0; available = stretcher.available())
        {
            float* out[] = { output.data() };
            stretcher.retrieve (out, std::min ((size_t) available, output.size()));
        }
        benchmark::DoNotOptimize (output.data());

        position += blockSize;
        if (position + blockSize > input.size())
            position = 0;
    }

    state.SetLabel (state.range (0) == 0 ? "faster engine (R2)" : "finer engine (R3)");
    setRealTimeFactor (state, blockSize);
}
BENCHMARK (RubberBand_Bass48k)->Arg (0)->Arg (1);

/** SoundTouch through its library API, a block in and whatever is ready out, as in real time. */
static void SoundTouch_Bass48k (benchmark::State& state)
{
    soundtouch::SoundTouch stretcher;
    stretcher.setSampleRate ((unsigned) sampleRate);
    stretcher.setChannels (1);
    stretcher.setPitch ((double) downtuneFactor());

    const auto& input = bassSignal();
    std::vector<float> output (8 * blockSize);
    size_t position = 0;

    for (auto _ : state)
    {
        stretcher.putSamples (input.data() + position, blockSize);
        while (stretcher.receiveSamples (output.data(), (unsigned) output.size()) > 0)
        {
        }
        benchmark::DoNotOptimize (output.data());

        position += blockSize;
        if (position + blockSize > input.size())
            position = 0;
    }

    setRealTimeFactor (state, blockSize);
}
BENCHMARK (SoundTouch_Bass48k);

//==============================================================================
/** LIVE, the pitch-synchronous shifter, in the processor's 256-sample calls; argument 1 feeds it
    noise instead of the bass, its costliest input: nothing repeats, so it searches all the time. */
static void PitchSynchronousShifter_Bass48k (benchmark::State& state)
{
    auto shifter = std::make_unique<PitchSynchronousShifter>();
    shifter->setRatio (downtuneFactor());
    shifter->prepare (sampleRate, blockSize);

    static const auto noise = randomFrame ((int) (10.0 * sampleRate));
    const auto& input = state.range (0) == 0 ? bassSignal() : noise;
    std::vector<float> output ((size_t) blockSize);
    size_t position = 0;

    for (auto _ : state)
    {
        shifter->process (input.data() + position, output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());

        position += (size_t) blockSize;
        if (position + (size_t) blockSize > input.size())
            position = 0;
    }

    state.SetLabel (state.range (0) == 0 ? "LIVE" : "LIVE on noise");
    setRealTimeFactor (state, blockSize);
}
BENCHMARK (PitchSynchronousShifter_Bass48k)->Arg (0)->Arg (1);

/** The longest single call over the ten seconds of bass, in calls of state.range (0) samples, as a
    share of the call's duration (the time its samples last at 48 kHz); argument 1: 0 LIVE, 1 SPECTRAL.
    Each iteration runs the whole signal; the counters give the longest call and the 99.9th
    percentile of that run. */
static void LongestCall_Bass48k (benchmark::State& state)
{
    const auto callSize = (int) state.range (0);
    const auto isLive = state.range (1) == 0;
    const auto& input = bassSignal();
    std::vector<float> output ((size_t) callSize);
    std::vector<double> callSeconds (input.size() / (size_t) callSize);

    auto live = std::make_unique<PitchSynchronousShifter>();
    auto spectral = std::make_unique<SpectralPitchShifter>();
    auto longest = 0.0, percentile = 0.0;

    for (auto _ : state)
    {
        live->setRatio (downtuneFactor());
        live->prepare (sampleRate, callSize);
        spectral->configure (1024);
        spectral->setTransposeFactor (downtuneFactor());
        spectral->setMultiplicativeLimit (1.0f);

        for (size_t call = 0; call < callSeconds.size(); ++call)
        {
            const auto* in = input.data() + call * (size_t) callSize;
            const auto start = std::chrono::steady_clock::now();
            if (isLive)
            {
                live->process (in, output.data(), callSize);
            }
            else
            {
                float* out[] = { output.data() };
                spectral->process (&in, callSize, out, callSize);
            }
            benchmark::DoNotOptimize (output.data());
            callSeconds[call] = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }

        std::sort (callSeconds.begin(), callSeconds.end());
        longest = callSeconds.back();
        percentile = callSeconds[callSeconds.size() * 999 / 1000];
    }

    const auto callDuration = callSize / sampleRate;
    state.counters["longestCallPercent"] = 100.0 * longest / callDuration;
    state.counters["p999CallPercent"] = 100.0 * percentile / callDuration;
    state.counters["longestCallUs"] = 1.0e6 * longest;
    state.SetLabel (isLive ? "LIVE" : "SPECTRAL (1024)");
}
BENCHMARK (LongestCall_Bass48k)
    ->Args ({ 32, 0 })
    ->Args ({ 64, 0 })
    ->Args ({ 32, 1 })
    ->Args ({ 64, 1 })
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
