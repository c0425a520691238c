/*
 * Multiplies each sample by a gain and by an envelope that jumps to 1 at the threshold and
 * otherwise decays by a fixed factor; the envelope carries over between blocks, and prepare()
 * supplies the rate that factor is computed from.
 */
#include "processor/GateStage.h"

#include <cmath>

void GateStage::prepare (double newSampleRateHz) noexcept
{
    sampleRateHz = (float) newSampleRateHz;
    level.prepare (newSampleRateHz);
    reset();
}

void GateStage::reset() noexcept
{
    envelope = 0.0f;
    level.reset();
}

void GateStage::process (float* samples, int numSamples, const Settings& settings) noexcept
{
    const auto thresholdGain = juce::Decibels::decibelsToGain (settings.thresholdDb);
    // At 48000 Hz a 100 ms release spans 4800 samples, so the factor is exp(-1/4800), about
    // 0.99979.
    const auto releaseCoeff = std::exp (-1.0f / (sampleRateHz * (settings.releaseMs * 0.001f)));
    level.setTarget (juce::Decibels::decibelsToGain (settings.gainDb));

    auto state = envelope;

    if (level.isGliding())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto target = std::abs (samples[i]) >= thresholdGain ? 1.0f : 0.0f;
            state = target > state ? target : releaseCoeff * state;
            samples[i] = level.next() * state * samples[i];
        }
    }
    else
    {
        const auto gateLevel = level.target();
        for (int i = 0; i < numSamples; ++i)
        {
            const auto target = std::abs (samples[i]) >= thresholdGain ? 1.0f : 0.0f;
            state = target > state ? target : releaseCoeff * state;
            samples[i] = gateLevel * state * samples[i];
        }
    }

    envelope = state;
}
