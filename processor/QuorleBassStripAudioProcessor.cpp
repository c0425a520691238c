#include "processor/QuorleBassStripAudioProcessor.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "processor/StateBlobReader.h"
#include "processor/TunerPitchDetector.h"

#include <cmath>
#include <map>

namespace
{
constexpr float levelFloorDb = -80.0f;

// Largest input sample magnitude the chain sees: far above any converter's full scale (about +36 dBFS),
// low enough that no stage's arithmetic leaves the float range.
constexpr float inputLimit = 64.0f;

// Each tuner analysis moves the reading 30 % of the way to the new estimate.
constexpr float tunerPreviousWeight = 0.7f;
constexpr float tunerEstimateWeight = 0.3f;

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
    setLatencySamples (pitchShifter.latencySamples());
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

    // Tuner reset.
    tunerBuffer.fill (0.0f);
    tunerWritePos = 0;
    tunerSamplesFilled = 0;
    tunerSamplesSinceAnalysis = 0;
    tunerFrequency = 0.0f;

    // Downtune preparation.
    pitchShifter.configure();
    pitchShifter.setTransposeFactor ((float) std::pow (2.0, (double) (-1.0f / 12.0f)));
    pitchShifter.setMultiplicativeLimit (1.0f);
    downtuneBuffer.setSize (1, samplesPerBlock);
    downtuneBuffer.clear();

    const auto latency = pitchShifter.latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    latencyMs = (double) latency * 1000.0 / sampleRate;

    const auto numChannels = getTotalNumOutputChannels();
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (0, samplesPerBlock),
                                        (juce::uint32) numChannels };

    compressor.prepare (spec);
    for (auto* band : { &bassFilter, &lowMidFilter, &middleFilter, &trebleFilter })
        band->prepare (spec);

    compressor.reset();
    for (auto* band : { &bassFilter, &lowMidFilter, &middleFilter, &trebleFilter })
        band->reset();

    gateEnvelope.assign ((size_t) numChannels, 0.0f);

    outputLevelDb = levelFloorDb;
    outputClipped = false;
    inputLevelDb = levelFloorDb;
    compInputLevelDb = levelFloorDb;
    gainReductionDb = 0.0f;

    updateEqualiser();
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

    const auto gateOn = parameters.gate.on.get();
    const auto compressorOn = parameters.compressor.on.get();
    const auto distortionOn = parameters.distortion.on.get();
    const auto eqOn = parameters.equaliser.on.get();

    // Tuner feed: always the raw input, before the downtune.
    if (parameters.tuner.on.get() && numChannels > 0)
    {
        pushTunerSamples (buffer.getReadPointer (0), n);
    }
    else
    {
        tunerFrequency.store (0.0f, std::memory_order_relaxed);
        tunerSamplesFilled = 0;
        tunerSamplesSinceAnalysis = 0;
    }

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < numChannels)
            buffer.clear (ch, 0, n);

    // Downtune: the shifter runs on every block that fits, so it is warm when switched on.
    if (numChannels > 0 && n <= downtuneBuffer.getNumSamples())
    {
        const float* inputs[] = { buffer.getReadPointer (0) };
        float* outputs[] = { downtuneBuffer.getWritePointer (0) };
        pitchShifter.process (inputs, n, outputs, n);

        if (parameters.downtune.on.get() && n > 0)
            buffer.copyFrom (0, 0, downtuneBuffer, 0, 0, n);
    }

    if (numChannels >= 2 && n > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    inputLevelDb.store (levelDb (buffer.getMagnitude (0, n)), std::memory_order_relaxed);

    if (gateOn)
        processGate (buffer);
    else
        std::fill (gateEnvelope.begin(), gateEnvelope.end(), 1.0f);

    const auto peakBefore = buffer.getMagnitude (0, n);
    compInputLevelDb.store (levelDb (peakBefore), std::memory_order_relaxed);

    juce::dsp::AudioBlock<float> block (buffer);
    juce::dsp::ProcessContextReplacing<float> context (block);

    if (compressorOn)
        processCompressor (buffer, context, peakBefore);
    else
        gainReductionDb.store (0.0f, std::memory_order_relaxed);

    if (distortionOn)
        processDistortion (buffer);

    // The framework's processors refuse an empty block; for them it would be a no-op anyway.
    if (eqOn)
    {
        updateEqualiser();
        if (n > 0)
        {
            bassFilter.process (context);
            lowMidFilter.process (context);
            middleFilter.process (context);
            trebleFilter.process (context);
        }
    }

    buffer.applyGain (juce::Decibels::decibelsToGain (parameters.output.gainDb.get()));

    const auto peakAfter = buffer.getMagnitude (0, n);
    outputLevelDb.store (levelDb (peakAfter), std::memory_order_relaxed);
    if (peakAfter >= 1.0f)
        outputClipped.store (true, std::memory_order_relaxed);

    // Record tap: exactly the block that leaves the processor.
    if (recordEngine.isRecording())
        recordEngine.pushBlock (buffer);
}

void QuorleBassStripAudioProcessor::processGate (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto thresholdGain = juce::Decibels::decibelsToGain (parameters.gate.thresholdDb.get());
    const auto sampleRate = (float) currentSampleRate.load (std::memory_order_relaxed);
    const auto releaseCoeff = std::exp (-1.0f / (sampleRate * (parameters.gate.releaseMs.get() * 0.001f)));
    const auto gateLevel = juce::Decibels::decibelsToGain (parameters.gate.gainDb.get());

    jassert ((size_t) buffer.getNumChannels() <= gateEnvelope.size());
    const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) gateEnvelope.size());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto envelope = gateEnvelope[(size_t) ch];

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto target = std::abs (samples[i]) >= thresholdGain ? 1.0f : 0.0f;
            envelope = target > envelope ? target : releaseCoeff * envelope;
            samples[i] = gateLevel * envelope * samples[i];
        }

        gateEnvelope[(size_t) ch] = envelope;
    }
}

void QuorleBassStripAudioProcessor::processCompressor (juce::AudioBuffer<float>& buffer,
                                                       juce::dsp::ProcessContextReplacing<float>& context,
                                                       float peakBefore) noexcept
{
    compressor.setThreshold (parameters.compressor.thresholdDb.get());
    compressor.setRatio (parameters.compressor.ratio.get());
    compressor.setAttack (15.0f);
    compressor.setRelease (100.0f);
    if (buffer.getNumSamples() > 0)
        compressor.process (context);

    // A block-peak ratio, not the compressor's internal gain.
    auto reductionDb = 0.0f;
    if (peakBefore > 0.0f)
    {
        const auto peakAfter = buffer.getMagnitude (0, buffer.getNumSamples());
        const auto ratio = peakBefore / juce::jmax (1.0e-9f, peakAfter);
        reductionDb = juce::jmax (0.0f, juce::Decibels::gainToDecibels (ratio));
    }
    gainReductionDb.store (juce::jlimit (0.0f, 24.0f, reductionDb), std::memory_order_relaxed);

    buffer.applyGain (juce::Decibels::decibelsToGain (parameters.compressor.gainDb.get()));
}

void QuorleBassStripAudioProcessor::processDistortion (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto drive = juce::Decibels::decibelsToGain (parameters.distortion.driveDb.get());
    const auto wet = parameters.distortion.mixPercent.get() * 0.01f;
    const auto level = juce::Decibels::decibelsToGain (parameters.distortion.gainDb.get());

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            samples[i] = (x * (1.0f - wet) + tanhf (x * drive) * wet) * level;
        }
    }
}

void QuorleBassStripAudioProcessor::updateEqualiser() noexcept
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto sampleRate = currentSampleRate.load (std::memory_order_relaxed);
    const auto gain = [] (const juce::AudioParameterFloat& db) { return juce::Decibels::decibelsToGain (db.get()); };

    // Assigning the arrays into the shared states reuses their storage: nothing is allocated here.
    *bassFilter.state = Design::makeLowShelf (sampleRate, 80.0f, 0.707f, gain (parameters.equaliser.bassDb));
    *lowMidFilter.state = Design::makePeakFilter (sampleRate, 300.0f, 0.8f, gain (parameters.equaliser.lowMidDb));
    *middleFilter.state = Design::makePeakFilter (sampleRate, 900.0f, 0.8f, gain (parameters.equaliser.middleDb));
    *trebleFilter.state = Design::makeHighShelf (sampleRate, 3500.0f, 0.707f, gain (parameters.equaliser.trebleDb));
}

//==============================================================================
void QuorleBassStripAudioProcessor::pushTunerSamples (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        tunerBuffer[(size_t) tunerWritePos] = samples[i];
        tunerWritePos = (tunerWritePos + 1) % tunerBufferLength;
        tunerSamplesFilled = juce::jmin (tunerSamplesFilled + 1, tunerBufferLength);
    }

    tunerSamplesSinceAnalysis += numSamples;

    const auto analysisInterval = (int) (currentSampleRate.load (std::memory_order_relaxed) * 0.1);
    if (tunerSamplesFilled == tunerBufferLength && tunerSamplesSinceAnalysis >= analysisInterval)
    {
        tunerSamplesSinceAnalysis = 0;
        analyseTunerPitch();
    }
}

void QuorleBassStripAudioProcessor::analyseTunerPitch() noexcept
{
    static_assert (TunerPitchDetector::windowLength * TunerPitchDetector::decimationFactor == tunerBufferLength);

    // Once the ring is full, the write position is also the oldest sample.
    TunerPitchDetector::Window window;
    for (int k = 0; k < TunerPitchDetector::windowLength; ++k)
        window[(size_t) k] =
            tunerBuffer[(size_t) ((tunerWritePos + TunerPitchDetector::decimationFactor * k) % tunerBufferLength)];

    const auto decimatedRateHz =
        (float) currentSampleRate.load (std::memory_order_relaxed) / (float) TunerPitchDetector::decimationFactor;
    const auto estimateHz = TunerPitchDetector::estimateFrequencyHz (window, decimatedRateHz);
    const auto previousHz = tunerFrequency.load (std::memory_order_relaxed);

    // A quiet or unpitched window drops the reading, so the next note is taken without smoothing.
    auto readingHz = 0.0f;
    if (estimateHz > 0.0f)
        readingHz =
            previousHz > 0.0f ? tunerPreviousWeight * previousHz + tunerEstimateWeight * estimateHz : estimateHz;

    tunerFrequency.store (readingHz, std::memory_order_relaxed);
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
    restoreState (data, (size_t) juce::jmax (0, sizeInBytes));
}

juce::Result QuorleBassStripAudioProcessor::restoreState (const void* data, size_t sizeInBytes)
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
            if (const auto found = storedValues.find (id); found != storedValues.end())
                value = juce::jlimit ((double) range.start, (double) range.end, found->second);
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
        }
    }

    apvts.replaceState (tree);
    return juce::Result::ok();
}
