#pragma once

#include "processor/GainRamp.h"

/** The noise gate: opens fully on the first sample at or above the threshold and closes exponentially,
    reaching 1/e after the release time below it; no hold, no attack ramp. Its gain glides. Mono. */
class GateStage
{
public:
    struct Settings
    {
        float thresholdDb;
        float releaseMs;
        float gainDb;
    };

    /** Message or device-start thread. */
    void prepare (double sampleRateHz) noexcept;
    /** Closes the gate and takes the next gain without a glide: the state after prepare() and when the gate
        is switched on. */
    void reset() noexcept;

    /** Gates samples in place; settings are read once per block. Audio thread. */
    void process (float* samples, int numSamples, const Settings& settings) noexcept;

private:
    float sampleRateHz = 44100.0f;
    float envelope = 0.0f;
    GainRamp level;
};
