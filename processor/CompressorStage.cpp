/*
 * Each block is compressed in place, metered against the peak the caller measured beforehand, and
 * only then scaled by the make-up gain, so make-up never shows in the reading. prepare() has to
 * come before process() and ends by clearing all state.
 */
#include "processor/CompressorStage.h"

#include "processor/SignalPeak.h"

void CompressorStage::prepare (double sampleRateHz, int maxBlockSamples)
{
    compressor.prepare ({ sampleRateHz, (juce::uint32) juce::jmax (0, maxBlockSamples), 1 });
    makeUp.prepare (sampleRateHz);
    reset();
}

void CompressorStage::reset() noexcept
{
    compressor.reset();
    makeUp.reset();
    reductionDb = 0.0f;
}

void CompressorStage::process (float* samples, int numSamples, float peakBefore, const Settings& settings) noexcept
{
    compressor.setThreshold (settings.thresholdDb);
    compressor.setRatio (settings.ratio);
    compressor.setAttack (15.0f);
    compressor.setRelease (100.0f);

    // The framework's processors refuse an empty block; for them it would be a no-op anyway.
    if (numSamples > 0)
    {
        float* channels[] = { samples };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) numSamples);
        compressor.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // A block-peak ratio, not the compressor's internal gain.
    auto reading = 0.0f;
    if (peakBefore > 0.0f)
    {
        // The floor avoids a division by zero when the output is silent. A peak of 0.5 before and
        // 0.25 after gives 2, about 6 dB; an output louder than the input gives a negative value,
        // cut to 0.
        const auto ratio = peakBefore / juce::jmax (1.0e-9f, signalPeak (samples, numSamples));
        reading = juce::jmax (0.0f, juce::Decibels::gainToDecibels (ratio));
    }
    reductionDb = juce::jlimit (0.0f, 24.0f, reading);

    makeUp.setTarget (juce::Decibels::decibelsToGain (settings.makeUpGainDb));
    makeUp.applyTo (samples, numSamples);
}
