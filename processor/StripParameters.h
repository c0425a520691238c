#pragma once

#include "pitchshift/Tuning.h"
#include "processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The strip's parameters, each declared once below: its member gives its section, and the line that creates
    it gives its index, ID (from ParameterIds), name, range, default and unit. The count, the index order, the
    LV2 ports and the render tool's listing follow from these lines. The processor's stages, the editor's
    attachments, the render tool, the factory presets, the LV2 ports and the tests all reach a parameter through
    here, by name, never by position. Values are read lock-free with get() from any thread.

    A new parameter is its ID in ParameterIds and its line here, with the next free index and version hint 2
    (the release it arrives in): LV2 port numbers and hosts' saved sessions depend on the index of each existing
    one, and the LV2's meter ports follow the parameters of version hint 1. */
class StripParameters
{
public:
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    /** Creates every parameter into layout, in index order, binding each reference as its parameter is
        created; the layout then goes to the processor's value-tree state, which keeps the same objects. */
    explicit StripParameters (Layout& layout);

    //==============================================================================
    /** The downtune engine's choices, as stored: 0 and 1 are the live and studio sides of the switch the
        choice replaced, so a state saved with that switch keeps its engine. */
    static constexpr int engineLive = 0, engineStudio = 1, engineSpectral = 2;

    class Declarations;

    /** Creates the parameters of one section as its members are initialised. */
    class Section
    {
    public:
        explicit Section (Declarations& toDeclareInto)
            : declarations (toDeclareInto)
        {
        }

    protected:
        juce::AudioParameterBool& toggle (int index, const char* id, const char* name, bool defaultValue,
                                          int versionHint = 1);
        juce::AudioParameterFloat& number (int index, const char* id, const char* name,
                                           juce::NormalisableRange<float> range, float defaultValue, const char* unit,
                                           int versionHint = 1);
        /** LIVE (pitch-synchronous, a few milliseconds), STUDIO (4096-sample frames) or SPECTRAL (1024-sample
            frames); see engineLive. */
        juce::AudioParameterChoice& engineChoice (int index, const char* id, const char* name);

    private:
        Declarations& declarations;
    };

    // clang-format off
    struct Downtune : Section
    {
        using Section::Section;
        juce::AudioParameterBool& on = toggle (0, ParameterIds::downTuneOn, "DownTune", false);
        /** ID "downTuneStudio", kept from the switch the choice replaced. */
        juce::AudioParameterChoice& engine = engineChoice (20, ParameterIds::downTuneStudio, "Downtune Engine");
    };

    struct Tuner : Section
    {
        using Section::Section;
        juce::AudioParameterBool& on = toggle (1, ParameterIds::tunerOn, "Tuner On", false);
        juce::AudioParameterBool& mute = toggle (21, ParameterIds::tunerMute, "Tuner Mute", false);
        juce::AudioParameterFloat& referenceHz = number (22, ParameterIds::tunerReference, "Tuner Reference", { 430.0f, 450.0f, 0.1f }, Tuning::referencePitchHz, "Hz");
    };

    struct Gate : Section
    {
        using Section::Section;
        juce::AudioParameterBool& on = toggle (2, ParameterIds::gateOn, "Gate On", true);
        juce::AudioParameterFloat& thresholdDb = number (6, ParameterIds::gateThreshold, "Gate Threshold", { -80.0f, -10.0f, 0.1f }, -55.0f, "dB");
        juce::AudioParameterFloat& releaseMs = number (7, ParameterIds::gateRelease, "Gate Release", { 20.0f, 500.0f, 1.0f, 0.5f }, 150.0f, "ms");
        juce::AudioParameterFloat& gainDb = number (8, ParameterIds::gateGain, "Gate Gain", { -24.0f, 12.0f, 0.1f }, 0.0f, "dB");
    };

    struct Compressor : Section
    {
        using Section::Section;
        juce::AudioParameterBool& on = toggle (3, ParameterIds::compressorOn, "Compressor On", true);
        juce::AudioParameterFloat& thresholdDb = number (9, ParameterIds::compThreshold, "Comp Threshold", { -60.0f, 0.0f, 0.1f }, -30.0f, "dB");
        juce::AudioParameterFloat& ratio = number (10, ParameterIds::compRatio, "Comp Ratio", { 1.0f, 20.0f, 0.1f, 0.5f }, 3.0f, ":1");
        juce::AudioParameterFloat& gainDb = number (11, ParameterIds::compGain, "Comp Gain", { -12.0f, 18.0f, 0.1f }, 2.0f, "dB");
    };

    struct Distortion : Section
    {
        using Section::Section;
        juce::AudioParameterBool& on = toggle (4, ParameterIds::distortionOn, "Distortion On", true);
        juce::AudioParameterFloat& driveDb = number (12, ParameterIds::drive, "Drive", { 0.0f, 24.0f, 0.1f }, 5.0f, "dB");
        juce::AudioParameterFloat& mixPercent = number (13, ParameterIds::mix, "Distortion Mix", { 0.0f, 100.0f, 1.0f }, 25.0f, "%");
        juce::AudioParameterFloat& gainDb = number (14, ParameterIds::distGain, "Distortion Gain", { -18.0f, 12.0f, 0.1f }, 0.0f, "dB");
    };

    struct Equaliser : Section
    {
        using Section::Section;
        juce::AudioParameterBool& on = toggle (5, ParameterIds::eqOn, "EQ On", true);
        juce::AudioParameterFloat& bassDb = number (15, ParameterIds::bass, "Bass", { -12.0f, 12.0f, 0.1f }, 0.0f, "dB");
        juce::AudioParameterFloat& lowMidDb = number (16, ParameterIds::lowMid, "Low Mid", { -12.0f, 12.0f, 0.1f }, 0.0f, "dB");
        juce::AudioParameterFloat& middleDb = number (17, ParameterIds::middle, "Middle", { -12.0f, 12.0f, 0.1f }, 0.0f, "dB");
        juce::AudioParameterFloat& trebleDb = number (18, ParameterIds::treble, "Treble", { -12.0f, 12.0f, 0.1f }, 0.0f, "dB");
    };

    struct Output : Section
    {
        using Section::Section;
        juce::AudioParameterFloat& gainDb = number (19, ParameterIds::output, "Output", { -24.0f, 12.0f, 0.1f }, 0.0f, "dB");
    };
    // clang-format on

    const Downtune downtune;
    const Tuner tuner;
    const Gate gate;
    const Compressor compressor;
    const Distortion distortion;
    const Equaliser equaliser;
    const Output output;

    //==============================================================================
    using IndexOrder = std::vector<juce::RangedAudioParameter*>;

    /** Every parameter in index order: the order of the LV2 control ports and of the tools' listing. */
    const IndexOrder& inIndexOrder() const noexcept { return indexOrder; }

    /** The number of parameters. */
    int count() const noexcept { return (int) indexOrder.size(); }

    /** The parameter with this ID, or nullptr. */
    juce::RangedAudioParameter* find (const juce::String& parameterId) const noexcept;

    /** False for the tuner's settings (TUNER, MUTE, the reference pitch): they are the player's set-up, not
        part of a sound, so presets neither hold them nor change them. */
    static bool isPartOfSound (const juce::String& parameterId) noexcept;

private:
    StripParameters (Layout& layout, Declarations&& declarations);

    IndexOrder indexOrder;

    JUCE_DECLARE_NON_COPYABLE (StripParameters)
};
