#include "plugin/QuorleBassStripPluginProcessor.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

namespace
{
constexpr int latencyPollMs = 10;

std::unique_ptr<juce::RangedAudioParameter> makeMeterParameter (const PluginMeters::Description& meter)
{
    const juce::ParameterID id { meter.id, 1 };

    if (meter.isToggle)
        return std::make_unique<juce::AudioParameterBool> (
            id, meter.name, false,
            juce::AudioParameterBoolAttributes().withCategory (meter.category).withAutomatable (false));

    // The default is the range's minimum, so a level meter starts at -80 dB.
    return std::make_unique<juce::AudioParameterFloat> (
        id, meter.name, juce::NormalisableRange<float> (meter.minimum, meter.maximum), meter.minimum,
        juce::AudioParameterFloatAttributes()
            .withCategory (meter.category)
            .withAutomatable (false)
            .withLabel (meter.label)
            .withStringFromValueFunction ([] (float value, int) { return juce::String (value, 1); }));
}
} // namespace

QuorleBassStripPluginProcessor::QuorleBassStripPluginProcessor()
{
    // A host compensates the latency it is told, so the dry signal is delayed to match it: the output
    // always lags the input by the reported latency, and switching downtune moves nothing in time.
    setDryPath (DowntuneStage::DryPath::alignedWithShifter);

    for (const auto& meter : PluginMeters::descriptions)
    {
        auto parameter = makeMeterParameter (meter);
        meterParameters[(size_t) meter.meter] = parameter.get();
        addParameter (parameter.release());
    }

    meters.reset (getSampleRate() > 0.0 ? getSampleRate() : 48000.0);

    // Often enough that the host hears of a new latency within a block or two of the switch.
    startTimer (latencyPollMs);
}

QuorleBassStripPluginProcessor::~QuorleBassStripPluginProcessor()
{
    stopTimer();
}

void QuorleBassStripPluginProcessor::timerCallback()
{
    handOverLatency();
}

void QuorleBassStripPluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    QuorleBassStripAudioProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    meters.reset (sampleRate);
}

void QuorleBassStripPluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The base class goes first, since update() reads the values it publishes for this block.
    QuorleBassStripAudioProcessor::processBlock (buffer, midi);
    meters.update (*this, buffer.getNumSamples());
    publishMeters();
}

juce::AudioProcessorEditor* QuorleBassStripPluginProcessor::createEditor()
{
    return new QuorleBassStripAudioProcessorEditor (*this);
}

bool QuorleBassStripPluginProcessor::hasEditor() const
{
    return true;
}

void QuorleBassStripPluginProcessor::publishMeters() noexcept
{
    for (const auto& meter : PluginMeters::descriptions)
    {
        auto* parameter = meterParameters[(size_t) meter.meter];
        // Hosts take values from 0 to 1: -34 dB in the range -80 to 12 becomes 46/92, or 0.5.
        const auto normalised = parameter->convertTo0to1 (meters.get (meter.meter));

        // Unchanged readings are skipped, so a steady meter sends the host no notifications.
        if (normalised != parameter->getValue())
            parameter->setValueNotifyingHost (normalised);
    }
}
