/*
 * Designs four biquads from the band gains and runs each sample through them in series, carrying
 * two memories per band from block to block. design() can be called with every block, as it
 * returns early when the gains are unchanged. It has to run after prepare() and before process():
 * the coefficients start as zeros, which give silence, and depend on the sample rate.
 */
#include "processor/EqualiserStage.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
/** Normalises a design by its a0 the way the framework's coefficient assignment does, bit for bit. */
EqualiserStage::Coefficients normalised (const std::array<float, 6>& design) noexcept
{
    // The design is ordered b0, b1, b2, a0, a1, a2, so index 3 is the divisor and is left out of
    // the result. If it is 0, all five coefficients become 0 and the band outputs silence.
    const auto a0 = design[3];
    const auto a0Inverse = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    return { design[0] * a0Inverse, design[1] * a0Inverse, design[2] * a0Inverse, design[4] * a0Inverse,
             design[5] * a0Inverse };
}

/** One transposed-direct-form-II biquad step, written as the framework's second-order filter writes it. */
inline float biquad (float input, const EqualiserStage::Coefficients& c, float& lv1, float& lv2) noexcept
{
    const auto output = (input * c[0]) + lv1;
    // This line needs lv2 from the previous sample, so lv1 has to be updated before lv2.
    lv1 = (input * c[1]) - (output * c[3]) + lv2;
    lv2 = (input * c[2]) - (output * c[4]);
    return output;
}
} // namespace

void EqualiserStage::prepare (double newSampleRateHz) noexcept
{
    sampleRateHz = newSampleRateHz;
    // Forces the next design() to recompute even for equal gains, since the old coefficients
    // belong to the old rate.
    isDesigned = false;
    reset();
}

void EqualiserStage::reset() noexcept
{
    for (auto& memory : memories)
        memory = { 0.0f, 0.0f };
}

void EqualiserStage::design (const Settings& settings) noexcept
{
    // The comparison is exact, so the smallest change in one gain redesigns all four bands.
    if (isDesigned && settings.bassDb == designed.bassDb && settings.lowMidDb == designed.lowMidDb
        && settings.middleDb == designed.middleDb && settings.trebleDb == designed.trebleDb)
        return;

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto gain = [] (float db) { return juce::Decibels::decibelsToGain (db); };

    coefficients[0] = normalised (Design::makeLowShelf (sampleRateHz, 80.0f, 0.707f, gain (settings.bassDb)));
    coefficients[1] = normalised (Design::makePeakFilter (sampleRateHz, 300.0f, 0.8f, gain (settings.lowMidDb)));
    coefficients[2] = normalised (Design::makePeakFilter (sampleRateHz, 900.0f, 0.8f, gain (settings.middleDb)));
    coefficients[3] = normalised (Design::makeHighShelf (sampleRateHz, 3500.0f, 0.707f, gain (settings.trebleDb)));

    designed = settings;
    isDesigned = true;
}

void EqualiserStage::process (float* samples, int numSamples) noexcept
{
    // Working on local copies spares the loop from reloading members after each write through
    // samples, which could point at the same floats as far as the compiler knows.
    const auto c0 = coefficients[0], c1 = coefficients[1], c2 = coefficients[2], c3 = coefficients[3];
    auto s0a = memories[0][0], s0b = memories[0][1];
    auto s1a = memories[1][0], s1b = memories[1][1];
    auto s2a = memories[2][0], s2b = memories[2][1];
    auto s3a = memories[3][0], s3b = memories[3][1];

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = biquad (samples[i], c0, s0a, s0b);
        x = biquad (x, c1, s1a, s1b);
        x = biquad (x, c2, s2a, s2b);
        samples[i] = biquad (x, c3, s3a, s3b);
    }

    // Memories that decay into denormals would slow every later sample; the framework's filters snap
    // them to zero once a block, and so does this.
    memories = { { { s0a, s0b }, { s1a, s1b }, { s2a, s2b }, { s3a, s3b } } };
    for (auto& memory : memories)
        for (auto& value : memory)
            juce::dsp::util::snapToZero (value);
}
