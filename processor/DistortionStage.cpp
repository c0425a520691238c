/*
 * Sets both glide targets once per block, then runs one formula in one of two loops: with ramps
 * stepped per sample while either glides, or with constants once both have settled.
 */
#include "processor/DistortionStage.h"

#include <cmath>

void DistortionStage::prepare (double sampleRateHz) noexcept
{
    wet.prepare (sampleRateHz);
    level.prepare (sampleRateHz);
}

void DistortionStage::reset() noexcept
{
    wet.reset();
    level.reset();
}

void DistortionStage::process (float* samples, int numSamples, const Settings& settings) noexcept
{
    const auto drive = juce::Decibels::decibelsToGain (settings.driveDb);
    // Percent becomes a fraction: 25 gives 0.25, so three quarters dry and one quarter tanh.
    wet.setTarget (settings.mixPercent * 0.01f);
    level.setTarget (juce::Decibels::decibelsToGain (settings.gainDb));

    if (wet.isGliding() || level.isGliding())
    {
        // Both ramps step once per sample even if only one still glides.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto w = wet.next();
            samples[i] = (x * (1.0f - w) + tanhf (x * drive) * w) * level.next();
        }
        return;
    }

    const auto w = wet.target();
    const auto g = level.target();
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        samples[i] = (x * (1.0f - w) + tanhf (x * drive) * w) * g;
    }
}
