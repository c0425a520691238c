#include "plugin/PluginMeters.h"

#include "processor/NoteNames.h"

void PluginMeters::reset (double sampleRateHz) noexcept
{
    clipHoldLength = juce::jmax (1, (int) sampleRateHz);
    clipHoldSamples = 0;
    values = {};
    values[(size_t) Meter::inputLevel] = -80.0f;
    values[(size_t) Meter::outputLevel] = -80.0f;
}

void PluginMeters::update (const QuorleBassStripAudioProcessor& processor, int numSamples) noexcept
{
    const auto tunerHz = processor.tunerFrequency.load (std::memory_order_relaxed);
    const auto outputDb = processor.outputLevelDb.load (std::memory_order_relaxed);

    // The processor's own clip flag stays set until the panel clears it; a generic view has no such
    // button, so this lamp holds for a second after the last block that reached full scale.
    if (outputDb >= 0.0f)
        clipHoldSamples = clipHoldLength;
    else
        clipHoldSamples = juce::jmax (0, clipHoldSamples - numSamples);

    values[(size_t) Meter::tunerFrequency] = tunerHz;
    values[(size_t) Meter::tunerCents] = centsFromNearestNote (tunerHz, processor.parameters.tuner.referenceHz.get());
    values[(size_t) Meter::inputLevel] = processor.inputLevelDb.load (std::memory_order_relaxed);
    values[(size_t) Meter::gainReduction] = processor.gainReductionDb.load (std::memory_order_relaxed);
    values[(size_t) Meter::outputLevel] = outputDb;
    values[(size_t) Meter::outputClip] = clipHoldSamples > 0 ? 1.0f : 0.0f;
}
