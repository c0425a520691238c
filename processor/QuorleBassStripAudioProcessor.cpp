#include "processor/QuorleBassStripAudioProcessor.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <cmath>

namespace
{
constexpr float levelFloorDb = -80.0f;

float levelDb (float peak) noexcept
{
    return juce::Decibels::gainToDecibels (peak, levelFloorDb);
}
} // namespace

//==============================================================================
QuorleBassStripAudioProcessor::QuorleBassStripAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // The shifter's latency is fixed by its framing, not by the rate, so it is known before the first
    // prepareToPlay: plug-in hosts read it before they activate the processor.
    setLatencySamples (chain.downtune.latencySamples());
}

QuorleBassStripAudioProcessor::~QuorleBassStripAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout QuorleBassStripAudioProcessor::createParameterLayout()
{
    return StripParameters::createLayout();
}

//==============================================================================
void QuorleBassStripAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    tunerFrequency = 0.0f;

    chain.prepare (sampleRate, samplesPerBlock);

    const auto latency = chain.downtune.latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    latencyMs = (double) latency * 1000.0 / sampleRate;

    outputLevelDb = levelFloorDb;
    outputClipped = false;
    inputLevelDb = levelFloorDb;
    compInputLevelDb = levelFloorDb;
    gainReductionDb = 0.0f;
}

void QuorleBassStripAudioProcessor::releaseResources()
{
}

bool QuorleBassStripAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::mono()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void QuorleBassStripAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // One NaN or infinity from a faulty driver or file would live on for good in the filter
    // memories, the compressor's envelope and the shifter's phases, so it never gets that far.
    for (int ch = 0; ch < juce::jmin (getTotalNumInputChannels(), numChannels); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    if (numChannels == 0)
    {
        chain.tuner.stop();
        tunerFrequency.store (0.0f, std::memory_order_relaxed);
        for (auto* level : { &inputLevelDb, &compInputLevelDb, &outputLevelDb })
            level->store (levelFloorDb, std::memory_order_relaxed);
        gainReductionDb.store (0.0f, std::memory_order_relaxed);
        return;
    }

    // The input is mono: the chain runs channel 0, and every other channel becomes a copy of it.
    const auto readings = chain.process (buffer.getWritePointer (0), n);
    for (int ch = 1; ch < numChannels; ++ch)
        if (n > 0)
            buffer.copyFrom (ch, 0, buffer, 0, 0, n);

    tunerFrequency.store (chain.tuner.getReadingHz(), std::memory_order_relaxed);
    inputLevelDb.store (levelDb (readings.inputPeak), std::memory_order_relaxed);
    compInputLevelDb.store (levelDb (readings.compressorInputPeak), std::memory_order_relaxed);
    gainReductionDb.store (readings.gainReductionDb, std::memory_order_relaxed);
    outputLevelDb.store (levelDb (readings.outputPeak), std::memory_order_relaxed);
    if (readings.outputPeak >= 1.0f)
        outputClipped.store (true, std::memory_order_relaxed);

    // Record tap: exactly the block that leaves the processor.
    if (recordEngine.isRecording())
        recordEngine.pushBlock (buffer);
}

//==============================================================================
juce::AudioProcessorEditor* QuorleBassStripAudioProcessor::createEditor()
{
    return new QuorleBassStripAudioProcessorEditor (*this);
}

bool QuorleBassStripAudioProcessor::hasEditor() const
{
    return true;
}

const juce::String QuorleBassStripAudioProcessor::getName() const
{
    return "Quorle Bass Strip";
}
bool QuorleBassStripAudioProcessor::acceptsMidi() const
{
    return false;
}
bool QuorleBassStripAudioProcessor::producesMidi() const
{
    return false;
}
bool QuorleBassStripAudioProcessor::isMidiEffect() const
{
    return false;
}
double QuorleBassStripAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

int QuorleBassStripAudioProcessor::getNumPrograms()
{
    return 1;
}
int QuorleBassStripAudioProcessor::getCurrentProgram()
{
    return 0;
}
void QuorleBassStripAudioProcessor::setCurrentProgram (int)
{
}
const juce::String QuorleBassStripAudioProcessor::getProgramName (int)
{
    return {};
}
void QuorleBassStripAudioProcessor::changeProgramName (int, const juce::String&)
{
}

//==============================================================================
void QuorleBassStripAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorleBassStripAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    // The parameters bring any number into their range, but a "nan" in a damaged file would pass
    // straight through to the chain. A value that is not finite counts as missing: the parameter
    // takes its default, as it does for a value the file leaves out.
    for (auto* element : xml->getChildIterator())
        if (element->hasAttribute ("value") && ! std::isfinite ((float) element->getDoubleAttribute ("value")))
            element->removeAttribute ("value");

    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}
