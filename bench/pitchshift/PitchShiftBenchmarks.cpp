#include "pitchshift/HalfBinRealFft.h"
#include "pitchshift/SpectralPitchShifter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <random>
#include <vector>

/*  One run compares our transform with FFTW's single-precision real transforms, and our shifter with
    Rubber Band's real-time engines at the same pitch ratio and block size. Compare the medians:
    --benchmark_repetitions=10 --benchmark_report_aggregates_only=true. The whole processor with the
    downtune on is measured with the processor's benchmarks (ProcessBlockFullChainDowntuneOn). */

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int fftSize = 1024;

float downtuneFactor()
{
    return (float) std::pow (2.0, (double) (-1.0f / 12.0f));
}

std::vector<float> randomFrame()
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> frame (fftSize);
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
static void HalfBinRealFft_ForwardInverse1024 (benchmark::State& state)
{
    HalfBinRealFft<fftSize> fft;
    fft.prepare();
    auto frame = randomFrame();
    std::vector<std::complex<float>> spectrum (fftSize / 2);

    for (auto _ : state)
    {
        fft.forward (frame.data(), spectrum.data());
        fft.inverse (spectrum.data(), frame.data());
        for (auto& x : frame)
            x *= 1.0f / 1024.0f;
        benchmark::DoNotOptimize (frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (HalfBinRealFft_ForwardInverse1024);

static void Fftw_RealForwardInverse1024 (benchmark::State& state)
{
    auto* frame = fftwf_alloc_real (fftSize);
    auto* spectrum = fftwf_alloc_complex (fftSize / 2 + 1);
    const auto forward = fftwf_plan_dft_r2c_1d (fftSize, frame, spectrum, FFTW_MEASURE);
    const auto inverse = fftwf_plan_dft_c2r_1d (fftSize, spectrum, frame, FFTW_MEASURE);

    const auto source = randomFrame();
    std::copy (source.begin(), source.end(), frame);

    for (auto _ : state)
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
        for (int i = 0; i < fftSize; ++i)
            frame[i] *= 1.0f / 1024.0f;
        benchmark::DoNotOptimize (frame);
        benchmark::ClobberMemory();
    }

    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (spectrum);
    fftwf_free (frame);
}
BENCHMARK (Fftw_RealForwardInverse1024);

//==============================================================================
static void SpectralPitchShifter_Bass48k (benchmark::State& state)
{
    SpectralPitchShifter shifter;
    shifter.configure();
    shifter.setTransposeFactor (downtuneFactor());
    shifter.setMultiplicativeLimit (1.0f);

    const auto& input = bassSignal();
    std::vector<float> output (blockSize);
    size_t position = 0;

    for (auto _ : state)
    {
        const float* in[] = { input.data() + position };
        float* out[] = { output.data() };
        shifter.process (in, blockSize, out, blockSize);
        benchmark::DoNotOptimize (output.data());

        position += blockSize;
        if (position + blockSize > input.size())
            position = 0;
    }

    setRealTimeFactor (state, blockSize);
}
BENCHMARK (SpectralPitchShifter_Bass48k);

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

BENCHMARK_MAIN();
