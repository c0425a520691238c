/*
 * Synthesises plucked notes twice, once as played and once with every frequency already lowered,
 * and passes only the first through an engine. An engine here is a function from a whole signal to
 * one of the same length with its delay already removed, so that a frame of the output and the
 * same frame of the twin cover the same moment. Main prints two tables: the spectral distance over
 * whole note sequences, then the cents error of partials in single long notes. Nothing is kept
 * between runs, as each call builds its own shifter or stretcher.
 */
#include "pitchshift/SpectralPitchShifter.h"

#include <juce_dsp/juce_dsp.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

/*  How closely each engine lowers a bass by a half step, next to Rubber Band's real-time engines:
    the log-spectral distance of each output to an exactly lowered twin of the input (the same
    partials, envelopes and phases at 2^(-1/12) times the frequency), and the landing of every
    partial of single plucked notes. Not a timing: it prints a table.

    Log-spectral distance: Hann-windowed frames of 4096 samples every 1024, magnitudes from 30 Hz to
    5 kHz floored 60 dB below the twin's largest, the root mean square of their difference in dB per
    frame, averaged over the frames within 40 dB of the twin's loudest. */

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int blockSize = 256;

// The ratio is rounded to float and widened again, about 0.943874, because our shifter takes a
// float. The twin, Rubber Band and the target frequencies then use the very same value, and no
// rounding difference counts as an error of an engine.
double downtuneFactor()
{
    return (double) (float) std::pow (2.0, (double) (-1.0f / 12.0f));
}

/** Plucked notes of eight slightly inharmonic partials, one after another, every frequency scaled. */
std::vector<float> bassLine (const std::vector<double>& notesHz, double noteSeconds, double scale)
{
    const auto noteLength = (int) (noteSeconds * sampleRate);
    std::vector<float> x (notesHz.size() * (size_t) noteLength, 0.0f);

    for (size_t note = 0; note < notesHz.size(); ++note)
    {
        for (int p = 1; p <= 8; ++p)
        {
            // Scaling follows the stretching, so the twin keeps the same inharmonicity: partial 8
            // lies sqrt (1.0128), about 11 cents, above eight times the note in both signals. Main
            // repeats this formula for its targets, so the two must change together.
            const auto hz = scale * notesHz[note] * p * std::sqrt (1.0 + 0.0002 * p * p);
            const auto amplitude = 0.35 / p;
            const auto decay = 0.8 + 0.4 * p;
            for (int n = 0; n < noteLength; ++n)
            {
                // Time restarts with each note and is not scaled; neither are the 4 ms attack, the
                // decay and the start phase. The twin therefore differs from the input in
                // frequency alone.
                const auto t = (double) n / sampleRate;
                const auto attack = std::min (1.0, t / 0.004);
                x[note * (size_t) noteLength + (size_t) n] +=
                    (float) (amplitude * attack * std::exp (-decay * t) * std::sin (twoPi * hz * t + 0.9 * p));
            }
        }
    }
    return x;
}

using Engine = std::function<std::vector<float> (const std::vector<float>&)>;

std::vector<float> ours (const std::vector<float>& input, int frameLength)
{
    auto shifter = std::make_unique<SpectralPitchShifter>();
    // A fixed seed keeps the printed figures comparable from run to run.
    shifter->setRandomSeed (1u);
    shifter->configure (frameLength);
    shifter->setTransposeFactor ((float) downtuneFactor());
    shifter->setMultiplicativeLimit (1.0f);

    // Padded by the latency, so that the aligned output covers the whole input.
    auto padded = input;
    padded.resize (input.size() + (size_t) shifter->latencySamples(), 0.0f);
    std::vector<float> output (padded.size());
    for (size_t start = 0; start < padded.size(); start += blockSize)
    {
        // The latency need not be a multiple of 256, so the last call may be shorter.
        const auto count = (int) std::min ((size_t) blockSize, padded.size() - start);
        const float* in[] = { padded.data() + start };
        float* out[] = { output.data() + start };
        shifter->process (in, count, out, count);
    }
    // Dropping the latency from the front leaves exactly the input's length, since the padding
    // added as many samples at the end.
    return { output.begin() + shifter->latencySamples(), output.end() };
}

std::vector<float> rubberBand (const std::vector<float>& input, bool finer)
{
    using RubberBand::RubberBandStretcher;
    const auto options = RubberBandStretcher::OptionProcessRealTime
                       | (finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster);
    RubberBandStretcher stretcher ((size_t) sampleRate, 1, options, 1.0, downtuneFactor());
    stretcher.setMaxProcessSize (blockSize);

    // The stretcher wants this much silence before the first real sample; the matching start delay
    // is cut from the output below.
    std::vector<float> padded (stretcher.getPreferredStartPad(), 0.0f);
    padded.insert (padded.end(), input.begin(), input.end());
    // No block is marked as final, so the closing silence is what pushes the end of the last note
    // out of the stretcher's buffers.
    padded.resize (padded.size() + 16384, 0.0f);

    std::vector<float> output, chunk (8192);
    for (size_t start = 0; start < padded.size(); start += blockSize)
    {
        const auto count = std::min ((size_t) blockSize, padded.size() - start);
        const float* in[] = { padded.data() + start };
        stretcher.process (in, count, false);
        // One block may yield no output or more than the chunk holds, so it is drained until
        // nothing is available.
        for (auto available = stretcher.available(); available > 0; available = stretcher.available())
        {
            float* out[] = { chunk.data() };
            const auto got = stretcher.retrieve (out, std::min ((size_t) available, chunk.size()));
            output.insert (output.end(), chunk.begin(), chunk.begin() + (long) got);
        }
    }

    const auto delay = (long) stretcher.getStartDelay();
    std::vector<float> aligned (output.begin() + delay, output.end());
    // Cuts what the closing silence produced, or fills up with zeros if the output came out short.
    aligned.resize (input.size(), 0.0f);
    return aligned;
}

std::vector<std::vector<float>> magnitudeFrames (const std::vector<float>& x)
{
    constexpr int order = 12, length = 1 << order, hop = 1024;
    juce::dsp::FFT fft (order);
    std::vector<std::vector<float>> frames;
    // The transform works in place and needs twice the frame length. It overwrites the buffer,
    // hence the clearing before each frame.
    std::vector<float> data (2 * length);

    for (size_t start = 0; start + length <= x.size(); start += hop)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        for (int n = 0; n < length; ++n)
            data[(size_t) n] = (float) (0.5 - 0.5 * std::cos (twoPi * n / length)) * x[start + (size_t) n];
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        frames.emplace_back (data.begin(), data.begin() + length / 2);
    }
    return frames;
}

double logSpectralDistanceDb (const std::vector<float>& output, const std::vector<float>& twin)
{
    const auto a = magnitudeFrames (output);
    const auto b = magnitudeFrames (twin);
    const auto binHz = sampleRate / 4096.0;
    // Bins are 11.72 Hz wide, so the range is bins 3 to 426, well inside the 2048 kept per frame.
    const auto lo = (size_t) std::ceil (30.0 / binHz), hi = (size_t) (5000.0 / binHz);

    auto largest = 0.0f;
    auto loudestFrame = 0.0;
    std::vector<double> frameEnergy (b.size());
    for (size_t f = 0; f < b.size(); ++f)
    {
        for (size_t k = lo; k <= hi; ++k)
        {
            largest = std::max (largest, b[f][k]);
            frameEnergy[f] += (double) b[f][k] * b[f][k];
        }
        loudestFrame = std::max (loudestFrame, frameEnergy[f]);
    }

    // Both sides are raised to the same floor, so bins quiet in both count as equal. With a floor
    // of 1, an output of 0.1 against a twin of 10 counts as 20 dB, not 40.
    const auto floor = 1.0e-3 * largest;
    auto sum = 0.0;
    auto frames = 0;
    for (size_t f = 0; f < std::min (a.size(), b.size()); ++f)
    {
        // Energies are compared, so 1.0e-4 is 40 dB. The twin alone decides which frames count,
        // which gives every engine the same selection.
        if (frameEnergy[f] < 1.0e-4 * loudestFrame)
            continue;
        auto squares = 0.0;
        for (size_t k = lo; k <= hi; ++k)
        {
            const auto d = 20.0 * std::log10 (std::max ((double) a[f][k], floor) / std::max ((double) b[f][k], floor));
            squares += d * d;
        }
        sum += std::sqrt (squares / (double) (hi - lo + 1));
        ++frames;
    }
    return sum / frames;
}

/** The strongest frequency from 60 cents below to 110 cents above targetHz in a long spectrum. */
double partialCents (const std::vector<float>& x, double targetHz)
{
    constexpr int order = 17, padOrder = 19;
    // Skips the attack and the engine's onset. The window of 131072 samples then ends at 3.03 s,
    // so x must be at least that long. Zero-padding to 524288 narrows the bins to 0.092 Hz.
    const auto start = (size_t) (0.3 * sampleRate);
    juce::dsp::FFT fft (padOrder);
    std::vector<float> data (2 << padOrder, 0.0f);
    for (int n = 0; n < (1 << order); ++n)
        data[(size_t) n] = (float) (0.5 - 0.5 * std::cos (twoPi * n / (1 << order))) * x[start + (size_t) n];
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    const auto binHz = sampleRate / (double) (1 << padOrder);
    // The range reaches past +100 cents so that a partial left at its original pitch is still
    // found and shows as about +100.
    const auto lo = (int) (targetHz * std::pow (2.0, -60.0 / 1200.0) / binHz);
    const auto hi = (int) (targetHz * std::pow (2.0, 110.0 / 1200.0) / binHz);
    auto best = lo;
    for (int k = lo; k <= hi; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;
    // A parabola through the logarithms of the peak and its neighbours places the peak between
    // bins: 1, 2 and 1.5 give an offset of +0.17 bin, towards the larger neighbour. The tiny
    // addend keeps the logarithm finite for an empty bin.
    const auto a = std::log (data[(size_t) best - 1] + 1.0e-30), b = std::log (data[(size_t) best] + 1.0e-30),
               c = std::log (data[(size_t) best + 1] + 1.0e-30);
    const auto hz = ((double) best + 0.5 * (a - c) / (a - 2.0 * b + c)) * binHz;
    return 1200.0 * std::log2 (hz / targetHz);
}
} // namespace

int main()
{
    const std::vector<std::pair<const char*, Engine>> engines {
        { "live (1024)", [] (const std::vector<float>& x) { return ours (x, 1024); } },
        { "studio (4096)", [] (const std::vector<float>& x) { return ours (x, 4096); } },
        { "Rubber Band R2 real-time", [] (const std::vector<float>& x) { return rubberBand (x, false); } },
        { "Rubber Band R3 real-time", [] (const std::vector<float>& x) { return rubberBand (x, true); } },
        { "unprocessed", [] (const std::vector<float>& x) { return x; } },
    };

    const std::vector<std::pair<const char*, std::vector<double>>> materials {
        { "bass line, 0.5 s notes", { 41.2, 55.0, 73.4, 61.7, 49.0, 82.4, 98.0, 65.4, 110.0, 130.8, 87.3, 41.2 } },
        { "plucked notes, 3 s each", { 41.2, 55.0, 73.4, 98.0, 130.8, 220.0 } },
    };

    std::printf ("Log-spectral distance to the exactly lowered twin, dB\n");
    for (const auto& [material, notes] : materials)
    {
        // The note count selects the duration: six notes last 3 s, any other number 0.5 s. A new
        // material with six notes would get 3 s too.
        const auto seconds = notes.size() == 6 ? 3.0 : 0.5;
        const auto input = bassLine (notes, seconds, 1.0);
        const auto twin = bassLine (notes, seconds, downtuneFactor());
        std::printf ("  %s\n", material);
        for (const auto& [name, engine] : engines)
            std::printf ("    %-26s %5.2f\n", name, logSpectralDistanceDb (engine (input), twin));
    }

    std::printf ("\nPartials of single plucked notes (4 s), cents from the lowered frequency\n");
    for (const auto& [name, engine] : engines)
    {
        // Its partials would just read +100 cents. In the first table it serves as the distance
        // that doing nothing leaves.
        if (std::string (name) == "unprocessed")
            continue;
        std::printf ("  %s\n", name);
        for (const auto hz : { 41.2, 55.0, 73.4, 98.0, 130.8, 220.0 })
        {
            // Four seconds cover the 3.03 s that partialCents reads.
            const auto output = engine (bassLine ({ hz }, 4.0, 1.0));
            std::printf ("    %6.1f Hz:", hz);
            for (int p = 1; p <= 6; ++p)
                std::printf (" %+7.2f",
                             partialCents (output, downtuneFactor() * hz * p * std::sqrt (1.0 + 0.0002 * p * p)));
            std::printf ("\n");
        }
    }
    return 0;
}
