#include "processor/StripParameters.h"

namespace
{
/** The downtune engine: a choice stored as its index (LIVE 0, STUDIO 1, SPECTRAL 2), so that the 0 and 1
    of the on/off switch it once was keep their meaning in saved states and LV2 ports. Its normalised
    value keeps their meaning too: LIVE at 0, STUDIO at 1 and SPECTRAL between them, so a host's automation
    written for the switch still picks the same engine and a host's list shows LIVE, SPECTRAL, STUDIO. */
class EngineChoice : public juce::AudioParameterChoice
{
public:
    // The base class works out the default's normalised value with its own, linear range, before this
    // class's exists: right for LIVE, at 0 in both.
    EngineChoice (const char* id, const char* displayName)
        : juce::AudioParameterChoice (juce::ParameterID { id, 1 }, displayName, { "LIVE", "STUDIO", "SPECTRAL" },
                                      StripParameters::engineLive)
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
} // namespace

//==============================================================================
/** The parameters as the sections create them, held by index until they all exist. */
class StripParameters::Declarations
{
public:
    template <typename Parameter>
    Parameter& add (int index, std::unique_ptr<Parameter> parameter)
    {
        jassert (index >= 0);
        if ((size_t) index >= created.size())
            created.resize ((size_t) index + 1);

        jassert (created[(size_t) index] == nullptr); // two declarations of one index
        auto& reference = *parameter;
        created[(size_t) index] = std::move (parameter);
        return reference;
    }

    /** Hands every parameter to the layout in index order and lists them there. */
    void moveInto (Layout& layout, IndexOrder& indexOrder)
    {
        for (auto& parameter : created)
        {
            jassert (parameter != nullptr); // an index no declaration took
            if (parameter == nullptr)
                continue;

            indexOrder.push_back (parameter.get());
            layout.add (std::move (parameter));
        }
    }

private:
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> created;
};

juce::AudioParameterBool& StripParameters::Section::toggle (int index, const char* id, const char* name,
                                                            bool defaultValue, int versionHint)
{
    return declarations.add (
        index, std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, defaultValue));
}

juce::AudioParameterFloat& StripParameters::Section::number (int index, const char* id, const char* name,
                                                             juce::NormalisableRange<float> range, float defaultValue,
                                                             const char* unit, int versionHint)
{
    return declarations.add (index, std::make_unique<juce::AudioParameterFloat> (
                                        juce::ParameterID { id, versionHint }, name, range, defaultValue,
                                        juce::AudioParameterFloatAttributes().withLabel (unit)));
}

juce::AudioParameterChoice& StripParameters::Section::engineChoice (int index, const char* id, const char* name)
{
    return declarations.add (index, std::make_unique<EngineChoice> (id, name));
}

//==============================================================================
StripParameters::StripParameters (Layout& layout)
    : StripParameters (layout, Declarations {})
{
}

StripParameters::StripParameters (Layout& layout, Declarations&& declarations)
    : downtune { declarations },
      tuner { declarations },
      gate { declarations },
      compressor { declarations },
      distortion { declarations },
      equaliser { declarations },
      output { declarations }
{
    declarations.moveInto (layout, indexOrder);
}

juce::RangedAudioParameter* StripParameters::find (const juce::String& parameterId) const noexcept
{
    for (auto* parameter : indexOrder)
        if (parameter->getParameterID() == parameterId)
            return parameter;

    return nullptr;
}

bool StripParameters::isPartOfSound (const juce::String& parameterId) noexcept
{
    for (const auto* tunerId : { ParameterIds::tunerOn, ParameterIds::tunerMute, ParameterIds::tunerReference })
        if (parameterId == tunerId)
            return false;

    return true;
}
