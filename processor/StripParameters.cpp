#include "processor/StripParameters.h"

#include "processor/ParameterIds.h"

namespace
{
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

/** The downtune engine: a choice stored as its index (LIVE 0, STUDIO 1, SPECTRAL 2), so that the 0 and 1
    of the on/off switch it once was keep their meaning in saved states and LV2 ports. Its normalised
    value keeps their meaning too: LIVE at 0, STUDIO at 1 and SPECTRAL between them, so a host's automation
    written for the switch still picks the same engine and a host's list shows LIVE, SPECTRAL, STUDIO. */
class EngineChoice : public juce::AudioParameterChoice
{
public:
    // The base class works out the default's normalised value with its own, linear range, before this
    // class's exists: right for LIVE, at 0 in both.
    EngineChoice()
        : juce::AudioParameterChoice (juce::ParameterID { ParameterIds::downTuneStudio, 1 }, "Downtune Engine",
                                      { "LIVE", "STUDIO", "SPECTRAL" }, StripParameters::engineLive)
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    static float indexFromNormalised (float, float, float normalised)
    {
        return normalised < 0.25f ? (float) StripParameters::engineLive
             : normalised > 0.75f ? (float) StripParameters::engineStudio
                                  : (float) StripParameters::engineSpectral;
    }

    static float normalisedFromIndex (float, float, float index)
    {
        const auto choice = juce::roundToInt (index);
        return choice == StripParameters::engineStudio ? 1.0f : choice == StripParameters::engineSpectral ? 0.5f : 0.0f;
    }

    static float snapToIndex (float start, float end, float index)
    {
        return (float) juce::roundToInt (juce::jlimit (start, end, index));
    }

    const juce::NormalisableRange<float> range = []
    {
        juce::NormalisableRange<float> indices { 0.0f, 2.0f, indexFromNormalised, normalisedFromIndex, snapToIndex };
        indices.interval = 1.0f;
        return indices;
    }();
};

/** The parameter of this ID and type; a mismatch is a programming error caught on the first run. */
template <typename Parameter>
Parameter& bind (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* parameter = dynamic_cast<Parameter*> (state.getParameter (id));
    jassert (parameter != nullptr);
    return *parameter;
}
} // namespace

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout StripParameters::createLayout()
{
    namespace id = ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Index order. Append only: never insert, remove or reorder an existing parameter.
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

    layout.add (std::make_unique<EngineChoice>(),
                makeSwitch (id::tunerMute,      "Tuner Mute",      false),
                makeFloat  (id::tunerReference, "Tuner Reference", 430.0f, 450.0f, 0.1f, 1.0f, 440.0f, "Hz"));
    // clang-format on

    return layout;
}

//==============================================================================
StripParameters::StripParameters (juce::AudioProcessorValueTreeState& state)
    : downtune { bind<juce::AudioParameterBool> (state, ParameterIds::downTuneOn),
                 bind<juce::AudioParameterChoice> (state, ParameterIds::downTuneStudio) },
      tuner { bind<juce::AudioParameterBool> (state, ParameterIds::tunerOn),
              bind<juce::AudioParameterBool> (state, ParameterIds::tunerMute),
              bind<juce::AudioParameterFloat> (state, ParameterIds::tunerReference) },
      gate { bind<juce::AudioParameterBool> (state, ParameterIds::gateOn),
             bind<juce::AudioParameterFloat> (state, ParameterIds::gateThreshold),
             bind<juce::AudioParameterFloat> (state, ParameterIds::gateRelease),
             bind<juce::AudioParameterFloat> (state, ParameterIds::gateGain) },
      compressor { bind<juce::AudioParameterBool> (state, ParameterIds::compressorOn),
                   bind<juce::AudioParameterFloat> (state, ParameterIds::compThreshold),
                   bind<juce::AudioParameterFloat> (state, ParameterIds::compRatio),
                   bind<juce::AudioParameterFloat> (state, ParameterIds::compGain) },
      distortion { bind<juce::AudioParameterBool> (state, ParameterIds::distortionOn),
                   bind<juce::AudioParameterFloat> (state, ParameterIds::drive),
                   bind<juce::AudioParameterFloat> (state, ParameterIds::mix),
                   bind<juce::AudioParameterFloat> (state, ParameterIds::distGain) },
      equaliser { bind<juce::AudioParameterBool> (state, ParameterIds::eqOn),
                  bind<juce::AudioParameterFloat> (state, ParameterIds::bass),
                  bind<juce::AudioParameterFloat> (state, ParameterIds::lowMid),
                  bind<juce::AudioParameterFloat> (state, ParameterIds::middle),
                  bind<juce::AudioParameterFloat> (state, ParameterIds::treble) },
      output { bind<juce::AudioParameterFloat> (state, ParameterIds::output) }
{
    const auto& all = state.processor.getParameters();
    jassert (all.size() == count);

    for (int i = 0; i < juce::jmin (count, all.size()); ++i)
    {
        indexOrder[(size_t) i] = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        jassert (indexOrder[(size_t) i] != nullptr);
    }
}

juce::RangedAudioParameter* StripParameters::find (const juce::String& parameterId) const noexcept
{
    for (auto* parameter : indexOrder)
        if (parameter != nullptr && parameter->getParameterID() == parameterId)
            return parameter;

    return nullptr;
}
