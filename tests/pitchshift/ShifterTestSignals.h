#pragma once

#include "pitchshift/SpectralPitchShifter.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>
#include <vector>

/** Signals and measurements shared by the pitch shifter's tests. */
namespace ShifterTestSignals
{
constexpr double twoPi = 6.283185307179586476925286766559;

/** The factor the processor sets: 2^(-1/12) with the exponent rounded to single precision first. */
inline float halfStepDown()
{
    return (float) std::pow (2.0, (double) (-1.0f / 12.0f));
}

inline std::vector<float> sine (double frequencyHz, double sampleRate, int length, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) length);
    for (int n = 0; n < length; ++n)
        x[(size_t) n] = amplitude * (float) std::sin (twoPi * frequencyHz * (double) n / sampleRate);
    return x;
}

/** A plucked, harmonic-rich bass note: partials 1 to partialCount of fundamentalHz, each decaying
    faster than the one below, with a short attack so the onset does not click. */
inline std::vector<float> pluckedNote (double fundamentalHz, double sampleRate, int length, int partialCount = 8)
{
    std::vector<float> x ((size_t) length, 0.0f);
    for (int p = 1; p <= partialCount; ++p)
    {
        const auto amplitude = 0.4 / (double) p;
        const auto decayPerSecond = 0.6 + 0.25 * (double) p;
        const auto phase = 0.7 * (double) p;
        for (int n = 0; n < length; ++n)
        {
            const auto t = (double) n / sampleRate;
            const auto attack = std::min (1.0, t / 0.005);
            x[(size_t) n] += (float) (amplitude * attack * std::exp (-decayPerSecond * t)
                                      * std::sin (twoPi * fundamentalHz * (double) p * t + phase));
        }
    }
    return x;
}

/** A bass line that never falls silent: a sequence of plucked notes over a quiet sustained tone. */
inline std::vector<float> bassLine (double sampleRate, int length)
{
    const double notesHz[] = { 41.2, 55.0, 73.4, 61.7, 49.0, 82.4 };
    const auto noteLength = (int) (sampleRate * 0.4);
    std::vector<float> x = sine (98.0, sampleRate, length, 0.02f);

    for (int start = 0, i = 0; start < length; start += noteLength, ++i)
    {
        const auto note = pluckedNote (notesHz[i % 6], sampleRate, std::min (noteLength, length - start), 6);
        for (size_t n = 0; n < note.size(); ++n)
            x[(size_t) start + n] += note[n];
    }
    return x;
}

/** Runs a whole signal through a configured shifter in calls of blockSize samples. */
inline std::vector<float> shift (SpectralPitchShifter& shifter, const std::vector<float>& input, int blockSize)
{
    std::vector<float> output (input.size(), 0.0f);
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto count = (int) std::min ((size_t) blockSize, input.size() - start);
        const float* in[] = { input.data() + start };
        float* out[] = { output.data() + start };
        shifter.process (in, count, out, count);
    }
    return output;
}

/** A shifter configured as the processor configures it, with a fixed seed. */
inline void configureForDowntune (SpectralPitchShifter& shifter, int frameLength = FrameLayout::live().frameLength)
{
    shifter.setRandomSeed (1234u);
    shifter.configure (frameLength);
    shifter.setTransposeFactor (halfStepDown());
    shifter.setMultiplicativeLimit (1.0f);
}

//==============================================================================
/** Hann-windowed, zero-padded magnitude spectrum of 2^order samples starting at start. */
struct Spectrum
{
    std::vector<float> magnitude;
    double binHz = 0.0;

    /** The frequency of the largest bin within searchHz of nearHz, refined by a parabola through
        the log magnitudes of it and its two neighbours. */
    double peakFrequencyHz (double nearHz, double searchHz) const
    {
        const auto lo = std::max (1, (int) ((nearHz - searchHz) / binHz));
        const auto hi = std::min ((int) magnitude.size() - 2, (int) ((nearHz + searchHz) / binHz));
        auto best = lo;
        for (int k = lo; k <= hi; ++k)
            if (magnitude[(size_t) k] > magnitude[(size_t) best])
                best = k;

        const auto a = std::log ((double) magnitude[(size_t) best - 1] + 1.0e-30);
        const auto b = std::log ((double) magnitude[(size_t) best] + 1.0e-30);
        const auto c = std::log ((double) magnitude[(size_t) best + 1] + 1.0e-30);
        const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        return ((double) best + offset) * binHz;
    }

    /** The largest magnitude within searchHz of frequencyHz, in dB. */
    double levelDb (double frequencyHz, double searchHz) const
    {
        const auto lo = std::max (0, (int) std::floor ((frequencyHz - searchHz) / binHz));
        const auto hi = std::min ((int) magnitude.size() - 1, (int) std::ceil ((frequencyHz + searchHz) / binHz));
        auto peak = 0.0f;
        for (int k = lo; k <= hi; ++k)
            peak = std::max (peak, magnitude[(size_t) k]);
        return 20.0 * std::log10 ((double) peak + 1.0e-30);
    }
};

inline Spectrum spectrumOf (const std::vector<float>& x, int start, int order, double sampleRate, int padOrder = 2)
{
    const auto length = 1 << order;
    const auto fftOrder = order + padOrder;
    const auto fftLength = 1 << fftOrder;

    std::vector<float> data ((size_t) (2 * fftLength), 0.0f);
    for (int n = 0; n < length; ++n)
    {
        const auto window = 0.5 - 0.5 * std::cos (twoPi * (double) n / (double) length);
        data[(size_t) n] = (float) window * x[(size_t) (start + n)];
    }

    juce::dsp::FFT fft (fftOrder);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    Spectrum spectrum;
    spectrum.magnitude.assign (data.begin(), data.begin() + fftLength / 2);
    spectrum.binHz = sampleRate / (double) fftLength;
    return spectrum;
}

/** The name of a framing for test case names: "Live" or "Studio". */
inline const char* engineName (FrameLayout layout)
{
    return layout == FrameLayout::studio() ? "Studio" : "Live";
}

inline double centsBetween (double frequencyHz, double referenceHz)
{
    return 1200.0 * std::log2 (frequencyHz / referenceHz);
}
} // namespace ShifterTestSignals
