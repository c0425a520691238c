#pragma once

#include "processor/GainRamp.h"

#include <juce_dsp/juce_dsp.h>

/** The compressor: the framework's peak compressor with fixed 15 ms attack and 100 ms release, then a
    make-up gain that glides. Publishes its gain reduction as a block-peak ratio. Mono. */
class CompressorStage
{
public:
    struct Settings
    {
        float thresholdDb;
        float ratio;
        float makeUpGainDb;
    };

    /** Message or device-start thread. */
    void prepare (double sampleRateHz, int maxBlockSamples);
    /** Clears the envelope and takes the next make-up gain without a glide: the state after prepare() and
        when the compressor is switched on. */
    void reset() noexcept;

    /** Compresses samples in place; peakBefore is their peak as they arrive. Audio thread. */
    void process (float* samples, int numSamples, float peakBefore, const Settings& settings) noexcept;
    /** The last block's peak before over peak after compression (before make-up), 0 to 24 dB. */
    float getGainReductionDb() const noexcept { return reductionDb; }

private:
    juce::dsp::Compressor<float> compressor;
    GainRamp makeUp;
    float reductionDb = 0.0f;
};
