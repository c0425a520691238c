#include "processor/QuorleBassStripAudioProcessor.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "processor/ParameterIds.h"
#include "processor/TunerPitchDetector.h"

#include <cmath>

namespace
{
constexpr float levelFloorDb = -80.0f;

// Each tuner analysis moves the reading 30 % of the way to the new estimate.
constexpr float tunerPreviousWeight = 0.7f;
constexpr float tunerEstimateWeight = 0.3f;

float levelDb (float peak) noexcept
{
    return juce::Decibels::gainToDecibels (peak, levelFloorDb);
}

bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

float valueOf (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end,
                                                      float interval, float skew, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> { start, end, interval, skew }, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label));
}
} // namespace

//==============================================================================
QuorleBassStripAudioProcessor::QuorleBassStripAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    auto raw = [this] (const char* id)
    {
        auto* value = apvts.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };

    values = { raw (ParameterIds::downTuneOn),    raw (ParameterIds::tunerOn),      raw (ParameterIds::gateOn),
               raw (ParameterIds::compressorOn),  raw (ParameterIds::distortionOn), raw (ParameterIds::eqOn),
               raw (ParameterIds::gateThreshold), raw (ParameterIds::gateRelease),  raw (ParameterIds::gateGain),
               raw (ParameterIds::compThreshold), raw (ParameterIds::compRatio),    raw (ParameterIds::compGain),
               raw (ParameterIds::drive),         raw (ParameterIds::mix),          raw (ParameterIds::distGain),
               raw (ParameterIds::bass),          raw (ParameterIds::lowMid),       raw (ParameterIds::middle),
               raw (ParameterIds::treble),        raw (ParameterIds::output) };

    // The shifter's latency is fixed by its framing, not by the rate, so it is known before the first
    // prepareToPlay: plug-in hosts read it before they activate the processor.
    setLatencySamples (pitchShifter.latencySamples());

    // Every take also keeps its DI unless the player switches that off.
    recordEngine.setDiTakeEnabled (true);
}

QuorleBassStripAudioProcessor::~QuorleBassStripAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout QuorleBassStripAudioProcessor::createParameterLayout()
{
    namespace id = ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeSwitch (id::downTuneOn, "DownTune", false), makeSwitch (id::tunerOn, "Tuner On", false),
                makeSwitch (id::gateOn, "Gate On", true), makeSwitch (id::compressorOn, "Compressor On", true),
                makeSwitch (id::distortionOn, "Distortion On", true), makeSwitch (id::eqOn, "EQ On", true));

    // clang-format off
    layout.add (makeFloat (id::gateThreshold, "Gate Threshold",  -80.0f, -10.0f, 0.1f, 1.0f, -55.0f, "dB"),
                makeFloat (id::gateRelease,   "Gate Release",     20.0f, 500.0f, 1.0f, 0.5f, 150.0f, "ms"),
                makeFloat (id::gateGain,      "Gate Gain",       -24.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB"),
                makeFloat (id::compThreshold, "Comp Threshold",  -60.0f,   0.0f, 0.1f, 1.0f, -30.0f, "dB"),
                makeFloat (id::compRatio,     "Comp Ratio",        1.0f,  20.0f, 0.1f, 0.5f,   3.0f, ":1"),
                makeFloat (id::compGain,      "Comp Gain",       -12.0f,  18.0f, 0.1f, 1.0f,   2.0f, "dB"),
                makeFloat (id::drive,         "Drive",             0.0f,  24.0f, 0.1f, 1.0f,   5.0f, "dB"),
                makeFloat (id::mix,           "Distortion Mix",    0.0f, 100.0f, 1.0f, 1.0f,  25.0f, "%"),
                makeFloat (id::distGain,      "Distortion Gain", -18.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB"),
                makeFloat (id::bass,          "Bass",            -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB"),
                makeFloat (id::lowMid,        "Low Mid",         -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB"),
                makeFloat (id::middle,        "Middle",          -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB"),
                makeFloat (id::treble,        "Treble",          -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB"),
                makeFloat (id::output,        "Output",          -24.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB"));
    // clang-format on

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
    // memories, the compressor's envelope and the shifter's phases, so it never gets that far.
    for (int ch = 0; ch < juce::jmin (getTotalNumInputChannels(), numChannels); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    // Record tap, DI side: the raw input, before the tuner feed and the downtune.
    const auto isTaking = recordEngine.isRecording();
    const auto keepsDi = isTaking && numChannels > 0 && n <= diBuffer.getNumSamples();

    if (keepsDi)
        diBuffer.copyFrom (0, 0, buffer, 0, 0, n);

    const auto gateOn = isOn (values.gateOn);
    const auto compressorOn = isOn (values.compressorOn);
    const auto distortionOn = isOn (values.distortionOn);
    const auto eqOn = isOn (values.eqOn);

    // Tuner feed: always the raw input, before the downtune.
    if (isOn (values.tunerOn) && numChannels > 0)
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

        if (isOn (values.downTuneOn) && n > 0)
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

    buffer.applyGain (juce::Decibels::decibelsToGain (valueOf (values.output)));

    const auto peakAfter = buffer.getMagnitude (0, n);
    outputLevelDb.store (levelDb (peakAfter), std::memory_order_relaxed);
    if (peakAfter >= 1.0f)
        outputClipped.store (true, std::memory_order_relaxed);

    // Record tap: exactly the block that leaves the processor, with the input it came from.
    if (isTaking)
        recordEngine.pushBlock (buffer, keepsDi ? diBuffer.getReadPointer (0) : nullptr);
}

void QuorleBassStripAudioProcessor::processGate (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto thresholdGain = juce::Decibels::decibelsToGain (valueOf (values.gateThreshold));
    const auto sampleRate = (float) currentSampleRate.load (std::memory_order_relaxed);
    const auto releaseCoeff = std::exp (-1.0f / (sampleRate * (valueOf (values.gateRelease) * 0.001f)));
    const auto gateLevel = juce::Decibels::decibelsToGain (valueOf (values.gateGain));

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
    compressor.setThreshold (valueOf (values.compThreshold));
    compressor.setRatio (valueOf (values.compRatio));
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

    buffer.applyGain (juce::Decibels::decibelsToGain (valueOf (values.compGain)));
}

void QuorleBassStripAudioProcessor::processDistortion (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto drive = juce::Decibels::decibelsToGain (valueOf (values.drive));
    const auto wet = valueOf (values.mix) * 0.01f;
    const auto level = juce::Decibels::decibelsToGain (valueOf (values.distGain));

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
    const auto gain = [] (const std::atomic<float>* db) { return juce::Decibels::decibelsToGain (valueOf (db)); };

    // Assigning the arrays into the shared states reuses their storage: nothing is allocated here.
    *bassFilter.state = Design::makeLowShelf (sampleRate, 80.0f, 0.707f, gain (values.bass));
    *lowMidFilter.state = Design::makePeakFilter (sampleRate, 300.0f, 0.8f, gain (values.lowMid));
    *middleFilter.state = Design::makePeakFilter (sampleRate, 900.0f, 0.8f, gain (values.middle));
    *trebleFilter.state = Design::makeHighShelf (sampleRate, 3500.0f, 0.707f, gain (values.treble));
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
