#include "pitchshift/HalfBinRealFft.h"
#include "pitchshift/SpectralPitchShifter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

/*  One run compares our transforms with FFTW's single-precision real transforms of the same lengths,
    the shifter's live and studio engines with Rubber Band's real-time engines at the same pitch
    ratio and block size, and the shifter's cost per frame with one FFTW transform pair of its frame
    length. Compare the medians: --benchmark_repetitions=10 --benchmark_report_aggregates_only=true.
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
    state.SetLabel (state.range (0) == 1024 ? "live engine" : "studio engine");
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

BENCHMARK_MAIN();
