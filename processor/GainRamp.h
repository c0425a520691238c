#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A gain, mix or level that glides linearly to each new target over rampSeconds, so that turning a
    knob or automating it never clicks. The first target after prepare() or reset() is taken at once:
    a fresh start has nothing to glide from and is exact. Audio thread, except prepare(). */
class GainRamp
{
public:
    static constexpr double rampSeconds = 0.02;

    /** Sets the rate the ramp counts in; allocation-free. */
    void prepare (double sampleRateHz) noexcept
    {
        smoothed.reset (sampleRateHz, rampSeconds);
        reset();
    }

    /** Forgets the current value: the next target is taken without a glide. */
    void reset() noexcept { isFresh = true; }

    /** The value to glide to from here on; call once per block before reading. */
    void setTarget (float target) noexcept
    {
        if (isFresh)
            smoothed.setCurrentAndTargetValue (target);
        else
            smoothed.setTargetValue (target);

        isFresh = false;
    }

    /** True while the value is still moving; otherwise every sample takes target(). */
    bool isGliding() const noexcept { return smoothed.isSmoothing(); }
    float target() const noexcept { return smoothed.getTargetValue(); }
    /** The value for the next sample. */
    float next() noexcept { return smoothed.getNextValue(); }

    /** Multiplies samples by the gliding value, or by the target as a plain vector multiply once it has arrived. */
    void applyTo (float* samples, int numSamples) noexcept
    {
        if (! isGliding())
        {
            // Exactly what AudioBuffer::applyGain does for a fixed gain.
            const auto gain = target();
            if (gain == 0.0f)
                juce::FloatVectorOperations::clear (samples, numSamples);
            else if (gain != 1.0f)
                juce::FloatVectorOperations::multiply (samples, gain, numSamples);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
            samples[i] *= next();
    }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothed;
    bool isFresh = true;
};
