/*
 * Exposes the panel to LV2 hosts as a C table of function pointers. A host fetches the table
 * through lv2ui_descriptor, gets a Lv2UiInstance from instantiate and hands it back as an opaque
 * handle, which uiOf casts for each later call until the cleanup function deletes it.
 */
#include "plugin/lv2/Lv2Ports.h"
#include "plugin/lv2/Lv2UiInstance.h"

#include <cstring>

namespace
{
Lv2UiInstance& uiOf (LV2UI_Handle handle) noexcept
{
    return *static_cast<Lv2UiInstance*> (handle);
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (pluginUri == nullptr || std::strcmp (pluginUri, Lv2Ports::pluginUri) != 0)
        return nullptr;

    // Lv2UiInstance throws when the host lacks a needed feature. No exception may cross the C
    // interface, so failure becomes a null handle.
    try
    {
        auto* ui = new Lv2UiInstance (write, controller, features);
        *widget = ui->getWidget();
        return ui;
    }
    catch (...)
    {
        return nullptr;
    }
}

int idle (LV2UI_Handle handle)
{
    return uiOf (handle).idle();
}

const void* extensionData (const char* uri)
{
    // Static, because the host uses the pointer after this call returns.
    static const LV2UI_Idle_Interface idleInterface { idle };

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;

    return nullptr;
}

const LV2UI_Descriptor descriptor {
    Lv2Ports::uiUri,
    instantiate,
    [] (LV2UI_Handle handle) { delete static_cast<Lv2UiInstance*> (handle); },
    [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    { uiOf (handle).portEvent (port, size, format, buffer); },
    extensionData,
};
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
