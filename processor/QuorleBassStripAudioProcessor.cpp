#include "processor/QuorleBassStripAudioProcessor.h"

#include "processor/StateBlobReader.h"

#include <cmath>
#include <map>

namespace
{
constexpr float levelFloorDb = -80.0f;

// Largest input sample magnitude the chain sees: far above any converter's full scale (about +36 dBFS),
// low enough that no stage's arithmetic leaves the float range.
constexpr float inputLimit = 64.0f;

float levelDb (float peak) noexcept
{
    return juce::Decibels::gainToDecibels (peak, levelFloorDb);
}
} // namespace

//==============================================================================
QuorleBassStripAudioProcessor::QuorleBassStripAudioProcessor()
    : QuorleBassStripAudioProcessor (StripParameters::Layout {})
{
}

QuorleBassStripAudioProcessor::QuorleBassStripAudioProcessor (StripParameters::Layout layout)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (layout),
      apvts (*this, nullptr, "PARAMETERS", std::move (layout))
{
    // The shifter's latency is fixed by its framing, not by the rate, so it is known before the first
    // prepareToPlay: plug-in hosts read it before they activate the processor.
    latestLatencySamples = chain.downtune.latencySamples();
    setLatencySamples (currentLatencySamples());

    // Every take also keeps its DI unless the player switches that off.
    recordEngine.setDiTakeEnabled (true);
}

QuorleBassStripAudioProcessor::~QuorleBassStripAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout QuorleBassStripAudioProcessor::createParameterLayout()
{
    StripParameters::Layout layout;
    const StripParameters parametersInLayout (layout);
    return layout;
}

//==============================================================================
void QuorleBassStripAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A take stamped with one rate cannot go on at another: it ends at this boundary.
    recordEngine.endTakeIfRateChanges (sampleRate);
    currentSampleRate = sampleRate;
    diBuffer.setSize (1, juce::jmax (0, samplesPerBlock));
    diBuffer.clear();
    tunerFrequency = 0.0f;

    chain.prepare (sampleRate, samplesPerBlock);

    publishLatency (chain.downtune.latencySamples());
    handOverLatency();

    outputLevelDb = levelFloorDb;
    outputClipped = false;
    inputLevelDb = levelFloorDb;
    compInputLevelDb = levelFloorDb;
    gainReductionDb = 0.0f;
}

void QuorleBassStripAudioProcessor::setDryPath (DowntuneStage::DryPath newDryPath)
{
    chain.downtune.setDryPath (newDryPath);
}

void QuorleBassStripAudioProcessor::publishLatency (int newLatencySamples) noexcept
{
    latestLatencySamples.store (newLatencySamples, std::memory_order_relaxed);
    publishOutputDelay();
}

int QuorleBassStripAudioProcessor::outputDelaySamples() const noexcept
{
    return chain.outputDelaySamples();
}

DowntuneStage::Engine QuorleBassStripAudioProcessor::downtuneEngine() const noexcept
{
    return chain.downtune.getEngine();
}

int QuorleBassStripAudioProcessor::engineLatencySamples (DowntuneStage::Engine engine) const noexcept
{
    return chain.downtune.latencyOf (engine);
}

void QuorleBassStripAudioProcessor::publishOutputDelay() noexcept
{
    const auto delay = outputDelaySamples();
    const auto longest = chain.downtune.longestOutputDelaySamples();
    const auto msPerSample = 1000.0 / currentSampleRate.load (std::memory_order_relaxed);
    latencyMs.store ((double) delay * msPerSample, std::memory_order_relaxed);
    maximumDelayMs.store ((double) longest * msPerSample, std::memory_order_relaxed);
}

void QuorleBassStripAudioProcessor::handOverLatency()
{
    if (const auto latency = currentLatencySamples(); latency != getLatencySamples())
        setLatencySamples (latency);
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
    // memories, the compressor's envelope and the shifter's phases, so it never gets that far; a
    // finite sample far beyond any converter's range is held at the input limit.
    for (int ch = 0; ch < juce::jmin (getTotalNumInputChannels(), numChannels); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-inputLimit, inputLimit, samples[i]) : 0.0f;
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

    // A block longer than the prepared size (a host's, or a device's beyond the size it announced) runs in
    // pieces of that size, so the DI of every piece fits the buffer prepared for it; the meters take the
    // loudest piece and the compressor's last reading.
    const auto isTaking = recordEngine.isRecording();
    const auto pieceLength = diBuffer.getNumSamples() > 0 ? diBuffer.getNumSamples() : n;
    auto readings = processPiece (buffer, 0, juce::jmin (n, pieceLength), isTaking);

    for (int start = pieceLength; start < n; start += pieceLength)
    {
        const auto piece = processPiece (buffer, start, juce::jmin (pieceLength, n - start), isTaking);
        readings.inputPeak = juce::jmax (readings.inputPeak, piece.inputPeak);
        readings.compressorInputPeak = juce::jmax (readings.compressorInputPeak, piece.compressorInputPeak);
        readings.outputPeak = juce::jmax (readings.outputPeak, piece.outputPeak);
        readings.gainReductionDb = piece.gainReductionDb;
    }

    // A switch of engine changes the latency from this block on: the LV2 latency port reports it after the
    // block, and the message thread hands it to the framework (handOverLatency), which tells the host.
    if (chain.downtune.latencySamples() != currentLatencySamples())
        latestLatencySamples.store (chain.downtune.latencySamples(), std::memory_order_relaxed);
    publishOutputDelay();

    tunerFrequency.store (chain.tuner.getReadingHz(), std::memory_order_relaxed);
    inputLevelDb.store (levelDb (readings.inputPeak), std::memory_order_relaxed);
    compInputLevelDb.store (levelDb (readings.compressorInputPeak), std::memory_order_relaxed);
    gainReductionDb.store (readings.gainReductionDb, std::memory_order_relaxed);
    outputLevelDb.store (levelDb (readings.outputPeak), std::memory_order_relaxed);
    if (readings.outputPeak >= 1.0f)
        outputClipped.store (true, std::memory_order_relaxed);
}

StripChain::Readings QuorleBassStripAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start,
                                                                  int length, bool isTaking) noexcept
{
    // Record tap, DI side: the raw input, before the tuner feed and the downtune.
    const auto keepsDi = isTaking && length <= diBuffer.getNumSamples();
    if (keepsDi)
        diBuffer.copyFrom (0, 0, buffer, 0, start, length);

    // The input is mono: the chain runs channel 0, and every other channel becomes a copy of it.
    const auto readings = chain.process (buffer.getWritePointer (0) + start, length);
    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        if (length > 0)
            buffer.copyFrom (ch, start, buffer, 0, start, length);

    // Record tap: exactly the samples that leave the processor, with the input they came from. The view
    // of the piece refers to the block's own channels (no allocation for up to 32 of them).
    if (isTaking)
    {
        const juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                              length);
        recordEngine.pushBlock (piece, keepsDi ? diBuffer.getReadPointer (0) : nullptr);
    }

    // The tuner's mute silences the speakers only: the meters above and the take have the strip's sound.
    if (chain.muteForTuner (buffer.getWritePointer (0) + start, length))
        for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, start, buffer, 0, start, length);

    return readings;
}

//==============================================================================
juce::AudioProcessorEditor* QuorleBassStripAudioProcessor::createEditor()
{
    return nullptr;
}

bool QuorleBassStripAudioProcessor::hasEditor() const
{
    return false;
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
    restoreState (data, (size_t) juce::jmax (0, sizeInBytes));
}

void QuorleBassStripAudioProcessor::getSoundState (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    for (int i = state.getNumChildren(); --i >= 0;)
        if (! StripParameters::isPartOfSound (state.getChild (i).getProperty ("id").toString()))
            state.removeChild (i, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::Result QuorleBassStripAudioProcessor::restoreState (const void* data, size_t sizeInBytes)
{
    return restore (data, sizeInBytes, false);
}

juce::Result QuorleBassStripAudioProcessor::restoreSound (const void* data, size_t sizeInBytes)
{
    return restore (data, sizeInBytes, true);
}

juce::Result QuorleBassStripAudioProcessor::restore (const void* data, size_t sizeInBytes, bool keepsTuner)
{
    std::vector<StateBlobReader::StoredValue> stored;
    const auto result = StateBlobReader::read (data, sizeInBytes, stored);
    if (result.failed())
        return result;

    // The tree is built here from checked numbers, each brought into its parameter's range first, so
    // nothing from outside reaches the framework's parsers and no float conversion can overflow. It has
    // one child per parameter in the order of the current tree, so the state written next is laid out
    // exactly as a fresh one; a parameter the blob leaves out takes its default, IDs this processor does
    // not know are left out.
    std::map<juce::String, double> storedValues;
    for (const auto& value : stored)
        storedValues.emplace (value.id, value.value);

    juce::ValueTree tree (apvts.state.getType());
    for (const auto& child : apvts.copyState())
    {
        const auto id = child.getProperty ("id").toString();
        if (auto* parameter = apvts.getParameter (id))
        {
            const auto& range = parameter->getNormalisableRange();
            auto value = (double) range.convertFrom0to1 (parameter->getDefaultValue());
            if (keepsTuner && ! StripParameters::isPartOfSound (id))
                value = (double) range.convertFrom0to1 (parameter->getValue());
            else if (const auto found = storedValues.find (id); found != storedValues.end())
                value = juce::jlimit ((double) range.start, (double) range.end, found->second);
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
        }
    }

    apvts.replaceState (tree);
    return juce::Result::ok();
}
