#pragma once

#include "processor/GainRamp.h"

/** The distortion: the dry input blended with tanh of the driven input, then a level; no oversampling.
    The mix and the level glide, the drive does not. Mono. */
class DistortionStage
{
public:
    struct Settings
    {
        float driveDb;
        float mixPercent;
        float gainDb;
    };

    /** Message or device-start thread. */
    void prepare (double sampleRateHz) noexcept;
    /** Takes the next mix and level without a glide. */
    void reset() noexcept;

    /** Each sample x becomes (x (1 - wet) + tanh (x drive) wet) level. Audio thread. */
    void process (float* samples, int numSamples, const Settings& settings) noexcept;

private:
    GainRamp wet;
    GainRamp level;
};
