#pragma once

#include "processor/StripParameters.h"

#include <utility>
#include <vector>

/** The presets that ship with the strip: the processor's programs, the LV2's presets and the read-only
    preset files installed beside the app. Each names the values it sets; every other parameter holds
    its default. */
class FactoryPresets
{
public:
    struct Preset
    {
        /** Shown in the preset selector and the hosts' program lists; also the file name. */
        const char* name;
        /** Parameter IDs with values in their own units. */
        std::vector<std::pair<const char*, float>> values;
    };

    /** Every factory preset, in the order they are listed. */
    static const std::vector<Preset>& all();

    /** Sets every parameter of the sound: the preset's values, the defaults elsewhere; the tuner's settings
        keep their values (see StripParameters::isPartOfSound). Message thread. */
    static void apply (const Preset& preset, const StripParameters& parameters);
};
