#pragma once

#include "processor/GainRamp.h"

/** The output gain, always on; it glides. Mono. */
class OutputGainStage
{
public:
    /** Message or device-start thread. */
    void prepare (double sampleRateHz) noexcept { gain.prepare (sampleRateHz); }
    /** Takes the next gain without a glide. */
    void reset() noexcept { gain.reset(); }

    /** Multiplies samples by the gain in dB. Audio thread. */
    void process (float* samples, int numSamples, float gainDb) noexcept
    {
        gain.setTarget (juce::Decibels::decibelsToGain (gainDb));
        gain.applyTo (samples, numSamples);
    }

private:
    GainRamp gain;
};
