#include "presets/FactoryPresets.h"

#include "processor/ParameterIds.h"
#include "processor/StripParameters.h"

const std::vector<FactoryPresets::Preset>& FactoryPresets::all()
{
    using namespace ParameterIds;

    // clang-format off
    static const std::vector<Preset> presets {
        // Straight into the desk: the gate only cuts hum between notes, the compressor evens out the
        // attack, no drive, a touch of low end and air.
        { "Clean DI", { { distortionOn, 0.0f }, { gateThreshold, -62.0f }, { gateRelease, 180.0f },
                        { compThreshold, -24.0f }, { compRatio, 2.5f }, { compGain, 2.0f },
                        { bass, 1.5f }, { lowMid, -1.0f }, { middle, 0.0f }, { treble, 1.0f } } },

        // A half step down (Eb standard) on a bass strung in E, round and a little compressed.
        // Played live, so through the live engine (downTuneStudio 0).
        { "Eb Half Step Down", { { downTuneOn, 1.0f }, { downTuneStudio, 0.0f }, { distortionOn, 0.0f },
                                 { compThreshold, -28.0f }, { compRatio, 3.0f }, { compGain, 3.0f }, { bass, 2.5f },
                                 { lowMid, 0.0f }, { middle, 1.0f }, { treble, -1.5f } } },

        // Grit blended under the clean tone, the low end kept tight and the mids pushed forward.
        { "Driven", { { gateThreshold, -50.0f }, { compThreshold, -30.0f }, { compRatio, 4.0f }, { compGain, 3.0f },
                      { drive, 15.0f }, { mix, 55.0f }, { distGain, -5.0f }, { bass, 2.0f }, { lowMid, -2.5f },
                      { middle, 3.0f }, { treble, 2.0f }, { output, -2.0f } } },
    };
    // clang-format on

    return presets;
}

void FactoryPresets::apply (const Preset& preset, const StripParameters& parameters)
{
    for (auto* ranged : parameters.inIndexOrder())
    {
        // A preset sets the sound; the tuner stays as the player has it.
        if (! StripParameters::isPartOfSound (ranged->getParameterID()))
            continue;

        auto normalised = ranged->getDefaultValue();
        for (const auto& [id, value] : preset.values)
            if (ranged->getParameterID() == id)
                normalised = ranged->convertTo0to1 (value);

        ranged->setValueNotifyingHost (normalised);
    }
}
