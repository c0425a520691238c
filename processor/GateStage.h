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
    /** Closes the gate and takes the next gain without a glide. */
    void reset() noexcept;

    /** Gates samples in place; settings are read once per block. Audio thread. */
    void process (float* samples, int numSamples, const Settings& settings) noexcept;
    /** The gate is switched off: it opens fully, so switching it on starts open. Audio thread. */
    void bypass() noexcept { envelope = 1.0f; }

    /** The gate's own gain state, 0 (closed) to 1 (open). */
    float getEnvelope() const noexcept { return envelope; }

private:
    float sampleRateHz = 44100.0f;
    float envelope = 0.0f;
    GainRamp level;
};
