#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** Bass material with exactly lowered twins, and the measures that compare an engine's output with
    a twin: shared by the live engine's tests and the downtune quality table of the benchmarks.

    A twin is the same synthesis with every frequency scaled by the ratio: the same partials,
    envelopes and phases, so it is what a perfect downtune would give. */
namespace DowntuneMeasures
{
constexpr double twoPi = 6.283185307179586476925286766559;
/** String stiffness: partial p of a note lies at p * f0 * sqrt (1 + inharmonicity * p * p). */
constexpr double inharmonicity = 0.0002;
constexpr int partialCount = 8;

inline double partialHz (double fundamentalHz, int partial)
{
    return fundamentalHz * partial * std::sqrt (1.0 + inharmonicity * partial * partial);
}

/** One note of a line: its fundamental and its start and end in seconds. */
struct Note
{
    double fundamentalHz, startSeconds, endSeconds;
};

/** Plucked notes of eight stiff-string partials, each frequency scaled by scale; a note rings from
    its start (a 4 ms attack) and is damped over 10 ms from its end, when the next note usually
    starts, so that a line plays legato as on one string. Notes may overlap (double stops). */
inline std::vector<float> render (const std::vector<Note>& notes, double sampleRate, double scale)
{
    auto lastSeconds = 0.0;
    for (const auto& note : notes)
        lastSeconds = std::max (lastSeconds, note.endSeconds + 0.05);
    std::vector<float> x ((size_t) (lastSeconds * sampleRate), 0.0f);

    for (const auto& note : notes)
    {
        const auto first = (size_t) (note.startSeconds * sampleRate);
        const auto last = std::min (x.size(), (size_t) ((note.endSeconds + 0.05) * sampleRate));
        for (int p = 1; p <= partialCount; ++p)
        {
            const auto hz = scale * partialHz (note.fundamentalHz, p);
            const auto amplitude = 0.3 / p;
            const auto decayPerSecond = 0.8 + 0.4 * p;
            for (auto n = first; n < last; ++n)
            {
                const auto t = (double) (n - first) / sampleRate;
                const auto sinceEnd = (double) n / sampleRate - note.endSeconds;
                const auto envelope = std::min (1.0, t / 0.004) * std::exp (-decayPerSecond * t)
                                    * (sinceEnd > 0.0 ? std::max (0.0, 1.0 - sinceEnd / 0.01) : 1.0);
                x[n] += (float) (amplitude * envelope * std::sin (twoPi * hz * t + 0.9 * p));
            }
        }
    }
    return x;
}

/** A plucked note that slides from fromHz to toHz (exponentially) over slideSeconds, starting
    holdSeconds after the pluck, and rings for holdSeconds after the slide; every frequency scaled. */
inline std::vector<float> renderSlide (double fromHz, double toHz, double holdSeconds, double slideSeconds,
                                       double sampleRate, double scale)
{
    const auto length = (size_t) ((2.0 * holdSeconds + slideSeconds) * sampleRate);
    std::vector<float> x (length, 0.0f);
    std::vector<double> phases ((size_t) partialCount + 1, 0.0);
    for (size_t n = 0; n < length; ++n)
    {
        const auto t = (double) n / sampleRate;
        const auto along = std::clamp ((t - holdSeconds) / slideSeconds, 0.0, 1.0);
        const auto fundamentalHz = scale * fromHz * std::pow (toHz / fromHz, along);
        auto value = 0.0;
        for (int p = 1; p <= partialCount; ++p)
        {
            phases[(size_t) p] += twoPi * partialHz (fundamentalHz, p) / sampleRate;
            value += 0.3 / p * std::min (1.0, t / 0.004) * std::exp (-(0.8 + 0.4 * p) * t)
                   * std::sin (phases[(size_t) p] + 0.9 * p);
        }
        x[n] = (float) value;
    }
    return x;
}

/** One note held for the given time. */
inline std::vector<Note> singleNote (double fundamentalHz, double seconds)
{
    return { { fundamentalHz, 0.0, seconds } };
}

/** A bass line over the neck, from B0 to A2, of notes of uneven length played back to back. */
inline std::vector<Note> bassLine()
{
    const double notesHz[] = { 41.2,  55.0, 73.4, 61.7, 49.0,  82.4, 98.0,  65.4,  110.0, 87.3, 30.87, 41.2,
                               46.25, 55.0, 69.3, 73.4, 58.27, 41.2, 123.5, 110.0, 98.0,  82.4, 61.7,  41.2 };
    const double lengths[] = { 0.5, 0.25, 0.25, 0.375, 0.125, 0.5, 0.25, 0.25 };
    std::vector<Note> notes;
    auto t = 0.0;
    for (size_t i = 0; i < std::size (notesHz); ++i)
    {
        const auto length = lengths[i % std::size (lengths)];
        notes.push_back ({ notesHz[i], t, t + length });
        t += length;
    }
    return notes;
}

/** Two notes that ring together, struck together, for the given time. */
inline std::vector<Note> doubleStop (double lowHz, double highHz, double seconds)
{
    return { { lowHz, 0.0, seconds }, { highHz, 0.0, seconds } };
}

//==============================================================================
/** Magnitude spectra of Hann-windowed frames of 2^order samples every hop. */
inline std::vector<std::vector<float>> magnitudeFrames (const std::vector<float>& x, int order, int hop,
                                                        int frameSamples)
{
    const auto length = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<std::vector<float>> frames;
    std::vector<float> data (2 * (size_t) length);

    for (size_t start = 0; start + (size_t) frameSamples <= x.size(); start += (size_t) hop)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        for (int n = 0; n < frameSamples; ++n)
            data[(size_t) n] = (float) (0.5 - 0.5 * std::cos (twoPi * n / frameSamples)) * x[start + (size_t) n];
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        frames.emplace_back (data.begin(), data.begin() + length / 2);
    }
    return frames;
}

/** Log-spectral distance of an output to its twin, dB: frames of about 85 ms every quarter frame,
    magnitudes from 30 Hz to 5 kHz floored 60 dB below the twin's largest, the root mean square of
    their difference in dB per frame, averaged over the frames within 40 dB of the twin's loudest. */
inline double logSpectralDistanceDb (const std::vector<float>& output, const std::vector<float>& twin,
                                     double sampleRate)
{
    const auto order = sampleRate > 60000.0 ? 13 : 12;
    const auto length = 1 << order;
    const auto a = magnitudeFrames (output, order, length / 4, length);
    const auto b = magnitudeFrames (twin, order, length / 4, length);
    const auto binHz = sampleRate / length;
    const auto lo = (size_t) std::ceil (30.0 / binHz), hi = (size_t) (5000.0 / binHz);

    auto largest = 0.0f;
    auto loudestFrame = 0.0;
    std::vector<double> frameEnergy (b.size());
    for (size_t f = 0; f < b.size(); ++f)
    {
        for (auto k = lo; k <= hi; ++k)
        {
            largest = std::max (largest, b[f][k]);
            frameEnergy[f] += (double) b[f][k] * b[f][k];
        }
        loudestFrame = std::max (loudestFrame, frameEnergy[f]);
    }

    const auto floor = 1.0e-3 * largest;
    auto sum = 0.0;
    auto frames = 0;
    for (size_t f = 0; f < std::min (a.size(), b.size()); ++f)
    {
        if (frameEnergy[f] < 1.0e-4 * loudestFrame)
            continue;
        auto squares = 0.0;
        for (auto k = lo; k <= hi; ++k)
        {
            const auto d = 20.0 * std::log10 (std::max ((double) a[f][k], floor) / std::max ((double) b[f][k], floor));
            squares += d * d;
        }
        sum += std::sqrt (squares / (double) (hi - lo + 1));
        ++frames;
    }
    return frames > 0 ? sum / frames : 0.0;
}

/** Splice clicks per minute: 5 ms frames (Hann-windowed) whose energy above 3 kHz exceeds the twin's
    by 12 dB. Where an engine's delay varies, lateSamples holds, for every output sample, how much
    later than the reported delay it plays its input; each output frame is then compared with the
    loudest of the three twin frames around the one it plays. Frames quieter than -90 dBFS above
    3 kHz are never counted. */
inline double clicksPerMinute (const std::vector<float>& output, const std::vector<float>& twin, double sampleRate,
                               const std::vector<double>& lateSamples = {})
{
    const auto frameSamples = (int) std::lround (0.005 * sampleRate);
    auto order = 1;
    while ((1 << order) < frameSamples)
        ++order;
    const auto a = magnitudeFrames (output, order, frameSamples, frameSamples);
    const auto b = magnitudeFrames (twin, order, frameSamples, frameSamples);
    const auto binHz = sampleRate / (1 << order);
    const auto lo = (size_t) std::ceil (3000.0 / binHz);

    const auto highEnergy = [lo] (const std::vector<float>& frame)
    {
        auto e = 0.0;
        for (auto k = lo; k < frame.size(); ++k)
            e += (double) frame[k] * frame[k];
        return e;
    };

    // Energy of a full-scale-relative level: a Hann frame of a tone at amplitude A peaks at A * N / 4.
    const auto quiet = std::pow (10.0, -90.0 / 10.0) * std::pow (frameSamples / 4.0, 2.0);
    std::vector<double> twinHigh (b.size());
    for (size_t f = 0; f < b.size(); ++f)
        twinHigh[f] = highEnergy (b[f]);

    auto clicks = 0;
    const auto frames = std::min (a.size(), b.size());
    for (size_t f = 0; f < frames; ++f)
    {
        const auto middle = f * (size_t) frameSamples + (size_t) frameSamples / 2;
        const auto late = middle < lateSamples.size() ? lateSamples[middle] : 0.0;
        const auto played = (long) f - std::lround (late / frameSamples);
        auto reference = 0.0;
        for (auto g = std::max (0L, played - 1); g <= std::min ((long) frames - 1, played + 1); ++g)
            reference = std::max (reference, twinHigh[(size_t) g]);
        const auto e = highEnergy (a[f]);
        if (e > quiet && e > std::pow (10.0, 1.2) * reference)
            ++clicks;
    }
    return clicks / ((double) frames * 0.005 / 60.0);
}

/** A spectrum of seconds of x from startSeconds, zero-padded four times: Hann-windowed, or with
    lowSideLobes a four-term Blackman-Harris window (side lobes 92 dB down). */
struct PaddedSpectrum
{
    std::vector<float> magnitude;
    double binHz = 0.0;

    PaddedSpectrum (const std::vector<float>& x, double sampleRate, double startSeconds, double seconds,
                    bool lowSideLobes = false)
    {
        const auto start = std::min (x.size(), (size_t) (startSeconds * sampleRate));
        const auto length = std::min ((size_t) (seconds * sampleRate), x.size() - start);
        auto order = 1;
        while ((size_t) (1 << order) < 4 * length)
            ++order;
        juce::dsp::FFT fft (order);
        magnitude.assign (2 * ((size_t) 1 << order), 0.0f);
        for (size_t n = 0; n < length; ++n)
        {
            const auto a = twoPi * (double) n / (double) length;
            const auto w = lowSideLobes ? 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a)
                                              - 0.01168 * std::cos (3 * a)
                                        : 0.5 - 0.5 * std::cos (a);
            magnitude[n] = (float) w * x[start + n];
        }
        fft.performFrequencyOnlyForwardTransform (magnitude.data(), true);
        magnitude.resize ((size_t) 1 << (order - 1));
        binHz = sampleRate / (double) (1 << order);
    }

    /** The frequency of the strongest bin within searchCents of targetHz, in cents from it,
        refined by a parabola through the log magnitudes around it. */
    double peakCents (double targetHz, double searchCents = 60.0) const
    {
        const auto lo = std::max (2, (int) (targetHz * std::pow (2.0, -searchCents / 1200.0) / binHz));
        const auto hi =
            std::min ((int) magnitude.size() - 2, (int) (targetHz * std::pow (2.0, searchCents / 1200.0) / binHz) + 1);
        auto best = lo;
        for (int k = lo; k <= hi; ++k)
            if (magnitude[(size_t) k] > magnitude[(size_t) best])
                best = k;
        const auto a = std::log (magnitude[(size_t) best - 1] + 1.0e-30);
        const auto b = std::log (magnitude[(size_t) best] + 1.0e-30);
        const auto c = std::log (magnitude[(size_t) best + 1] + 1.0e-30);
        const auto hz = ((double) best + 0.5 * (a - c) / (a - 2.0 * b + c)) * binHz;
        return 1200.0 * std::log2 (hz / targetHz);
    }

    /** The largest magnitude within searchHz of frequencyHz, dB. */
    double levelDb (double frequencyHz, double searchHz) const
    {
        auto peak = 0.0f;
        const auto hi = std::min ((int) magnitude.size() - 1, (int) ((frequencyHz + searchHz) / binHz) + 1);
        for (auto k = std::max (0, (int) ((frequencyHz - searchHz) / binHz)); k <= hi; ++k)
            peak = std::max (peak, magnitude[(size_t) k]);
        return 20.0 * std::log10 ((double) peak + 1.0e-30);
    }
};
} // namespace DowntuneMeasures
