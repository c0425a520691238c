#pragma once

#include "plugin/PluginMeters.h"
#include "presets/FactoryProgramsProcessor.h"

#include <array>

/** The processor as the VST3 plug-in: the strip with the factory presets as its programs and the panel as
    its editor, plus the tuner reading and meters as read-only parameters after the strip's own, so that a
    host's generic view shows them.

    The meter parameters are not part of the parameter tree: the state blob stays exactly the app's, and a
    host never records automation for them (the VST3 wrapper declares meter-category parameters read-only
    and sends their changes from the audio thread as output parameter changes).

    A latency that changes during processing (an engine switch) reaches the host from the message thread,
    which polls for it: the wrapper's restart request must not come from the audio thread.

    Contents: construction, prepareToPlay, processBlock (publishes the meters after each block), the poll,
    the editor. */
class QuorleBassStripPluginProcessor : public FactoryProgramsProcessor,
                                       private juce::Timer
{
public:
    QuorleBassStripPluginProcessor();
    ~QuorleBassStripPluginProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using QuorleBassStripAudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

private:
    /** Hands the readings to the meter parameters whose value changed. Audio thread. */
    void publishMeters() noexcept;
    /** Hands a changed latency to the host. Message thread. */
    void timerCallback() override;

    PluginMeters meters;
    /** Owned by the processor once added; in PluginMeters::Meter order. */
    std::array<juce::RangedAudioParameter*, PluginMeters::count> meterParameters {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorleBassStripPluginProcessor)
};
