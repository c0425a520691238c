/*
 * Connects an LV2 host's C callbacks to Lv2PluginInstance. The host fetches the descriptor,
 * instantiates it and passes the resulting handle to every later callback, which casts it back to
 * the instance; saving and restoring state go through the interface that extensionData() returns.
 */
#include "plugin/lv2/Lv2PluginInstance.h"
#include "plugin/lv2/Lv2Ports.h"

#include <cstring>

namespace
{
Lv2PluginInstance& instanceOf (LV2_Handle handle) noexcept
{
    return *static_cast<Lv2PluginInstance*> (handle);
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRateHz, const char*, const LV2_Feature* const* features)
{
    // An exception must not cross the C interface into the host, so a failed construction is
    // reported as null.
    try
    {
        return new Lv2PluginInstance (sampleRateHz, features);
    }
    catch (...)
    {
        return nullptr;
    }
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                       const LV2_Feature* const*)
{
    return instanceOf (handle).saveState (store, state);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                          const LV2_Feature* const*)
{
    return instanceOf (handle).restoreState (retrieve, state);
}

const void* extensionData (const char* uri)
{
    // Static, because the host uses the returned pointer after this call ends.
    static const LV2_State_Interface stateInterface { save, restore };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;

    return nullptr;
}

// The entries are positional and must keep the order of LV2_Descriptor's fields.
const LV2_Descriptor descriptor {
    Lv2Ports::pluginUri,
    instantiate,
    [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connectPort (port, data); },
    [] (LV2_Handle handle) { instanceOf (handle).activate(); },
    [] (LV2_Handle handle, uint32_t numSamples) { instanceOf (handle).run (numSamples); },
    [] (LV2_Handle handle) { instanceOf (handle).deactivate(); },
    [] (LV2_Handle handle) { delete static_cast<Lv2PluginInstance*> (handle); },
    extensionData,
};
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts count up from 0 until they get null, so index 1 ends the list.
    return index == 0 ? &descriptor : nullptr;
}
