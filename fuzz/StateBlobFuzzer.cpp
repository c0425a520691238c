// Hands arbitrary bytes to the processor as a state blob, as a state file, a preset or a host session
// could. A blob is either refused with every parameter untouched, or loaded with every parameter
// finite and in its range; what the processor then writes loads back to the same values; and a block
// processed afterwards is finite. Any other outcome, and any sanitizer report, is a finding.

#include "processor/QuorleBassStripAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace
{
QuorleBassStripAudioProcessor* processor = nullptr;
QuorleBassStripAudioProcessor* reloaded = nullptr;
juce::MemoryBlock startingBlob;
juce::AudioBuffer<float> block;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

std::vector<float> valuesOf (QuorleBassStripAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    processor = new QuorleBassStripAudioProcessor();
    reloaded = new QuorleBassStripAudioProcessor();
    processor->prepareToPlay (48000.0, 64);
    block.setSize (2, 64);

    // Every input starts from the same state, off every default, so "unchanged" is never "reset".
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.25f : 0.75f);
    processor->getStateInformation (startingBlob);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    check (processor->restoreState (startingBlob.getData(), startingBlob.getSize()).wasOk(),
           "the starting state does not load");
    const auto before = valuesOf (*processor);

    const auto result = processor->restoreState (data, size);
    const auto after = valuesOf (*processor);

    if (result.failed())
    {
        check (result.getErrorMessage().isNotEmpty(), "a refusal without a reason");
        check (after == before, "a refused blob changed a parameter");
        return 0;
    }

    for (auto* parameter : processor->getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto value = ranged->convertFrom0to1 (ranged->getValue());
        const auto& range = ranged->getNormalisableRange();
        check (std::isfinite (ranged->getValue()) && std::isfinite (value), "a parameter is not finite");
        check (value >= range.start && value <= range.end, "a parameter is out of its range");
    }

    juce::MemoryBlock written;
    processor->getStateInformation (written);
    check (reloaded->restoreState (written.getData(), written.getSize()).wasOk(), "the written state is refused");
    check (valuesOf (*reloaded) == after, "the written state loads other values");

    block.clear();
    for (int i = 0; i < block.getNumSamples(); ++i)
        block.setSample (0, i, 0.5f * std::sin (0.07f * (float) i));
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            check (std::isfinite (block.getSample (ch, i)), "the output is not finite");

    return 0;
}
