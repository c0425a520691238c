#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The strip's parameters, declared once: the layout that creates them in index order, and typed
    references to them grouped by section. The processor's stages, the editor's attachments, the
    render tool, the LV2 ports and the tests all reach a parameter through here, by name, never by
    position. Values are read lock-free with get() from any thread.

    A new parameter goes at the end of createLayout(), after every existing one: LV2 port numbers and
    hosts' saved sessions depend on the index of each. */
class StripParameters
{
public:
    /** The number of parameters. */
    static constexpr int count = 23;

    /** Creates every parameter, in index order, for the processor's value-tree state. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** Binds the references to the parameters of a state built from createLayout(). */
    explicit StripParameters (juce::AudioProcessorValueTreeState& state);

    //==============================================================================
    /** The downtune engine's choices, as stored: 0 and 1 are the live and studio sides of the switch the
        choice replaced, so a state saved with that switch keeps its engine. */
    static constexpr int engineLive = 0, engineStudio = 1, engineSpectral = 2;

    struct Downtune
    {
        juce::AudioParameterBool& on;
        /** LIVE (pitch-synchronous, a few milliseconds), STUDIO (4096-sample frames) or SPECTRAL
            (1024-sample frames); see engineLive. ID "downTuneStudio", kept from the switch it replaced. */
        juce::AudioParameterChoice& engine;
    };

    struct Tuner
    {
        juce::AudioParameterBool& on;
        juce::AudioParameterBool& mute;
        juce::AudioParameterFloat& referenceHz;
    };

    struct Gate
    {
        juce::AudioParameterBool& on;
        juce::AudioParameterFloat& thresholdDb;
        juce::AudioParameterFloat& releaseMs;
        juce::AudioParameterFloat& gainDb;
    };

    struct Compressor
    {
        juce::AudioParameterBool& on;
        juce::AudioParameterFloat& thresholdDb;
        juce::AudioParameterFloat& ratio;
        juce::AudioParameterFloat& gainDb;
    };

    struct Distortion
    {
        juce::AudioParameterBool& on;
        juce::AudioParameterFloat& driveDb;
        juce::AudioParameterFloat& mixPercent;
        juce::AudioParameterFloat& gainDb;
    };

    struct Equaliser
    {
        juce::AudioParameterBool& on;
        juce::AudioParameterFloat& bassDb;
        juce::AudioParameterFloat& lowMidDb;
        juce::AudioParameterFloat& middleDb;
        juce::AudioParameterFloat& trebleDb;
    };

    struct Output
    {
        juce::AudioParameterFloat& gainDb;
    };

    const Downtune downtune;
    const Tuner tuner;
    const Gate gate;
    const Compressor compressor;
    const Distortion distortion;
    const Equaliser equaliser;
    const Output output;

    //==============================================================================
    using IndexOrder = std::array<juce::RangedAudioParameter*, (size_t) count>;

    /** Every parameter in index order: the order of the LV2 control ports and of the tools' listing. */
    const IndexOrder& inIndexOrder() const noexcept { return indexOrder; }

    /** The parameter with this ID, or nullptr. */
    juce::RangedAudioParameter* find (const juce::String& parameterId) const noexcept;

private:
    IndexOrder indexOrder {};

    JUCE_DECLARE_NON_COPYABLE (StripParameters)
};
