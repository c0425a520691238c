#include "plugin/lv2/Lv2UiInstance.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "plugin/lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <stdexcept>

namespace
{
const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

/** The scale the host draws its windows at (ui:scaleFactor among its options), or 1 when it offers none. */
float hostScaleFactor (const LV2_Feature* const* features) noexcept
{
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    if (options == nullptr || map == nullptr)
        return 1.0f;

    const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);

    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
    {
        if (option->key != scaleKey || option->type != floatType || option->size != sizeof (float)
            || option->value == nullptr)
            continue;

        // Scales beyond what any screen uses are a host's mistake, not a request.
        const auto scale = *static_cast<const float*> (option->value);
        return scale >= 0.5f && scale <= 4.0f ? scale : 1.0f;
    }

    return 1.0f;
}

Lv2PluginInstance& grantedInstance (const LV2_Feature* const* features)
{
    // The host's parent window comes first: a host without one cannot show this panel at all.
    if (findFeature (features, LV2_UI__parent) == nullptr)
        throw std::runtime_error ("no parent window");

    auto* instance = findFeature (features, LV2_INSTANCE_ACCESS_URI);
    if (instance == nullptr)
        throw std::runtime_error ("no instance access");

    return *static_cast<Lv2PluginInstance*> (const_cast<void*> (instance));
}
} // namespace

//==============================================================================
Lv2UiInstance::Lv2UiInstance (LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
                              const LV2_Feature* const* features)
    : plugin (grantedInstance (features)),
      write (writeFunction),
      controller (hostController),
      parameters (plugin.getProcessor().parameters.inIndexOrder()),
      valuesToWrite (parameters.size()),
      hasValueToWrite (parameters.size())
{
    auto* parentWindow = const_cast<void*> (findFeature (features, LV2_UI__parent));
    touch = static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch));
    const auto scale = hostScaleFactor (features);

    runOnMessageThread (
        [this, parentWindow, scale]
        {
            // An editor of its own even when the host opens a second panel on the same instance: the
            // processor's active-editor slot is the VST3 wrapper's, and each panel deletes its own.
            editor = std::make_unique<QuorleBassStripAudioProcessorEditor> (plugin.getProcessor());

            // Fixed size: the panel's own at the host's scale, which the host learns below and cannot change.
            if (scale != 1.0f)
                editor->setScaleFactor (scale);

            editor->addToDesktop (0, parentWindow);
            editor->setVisible (true);
            widget = editor->getWindowHandle();
            pendingXEvents = std::make_unique<PendingXEventDispatcher>();

            for (auto* parameter : parameters)
                parameter->addListener (this);
        });

    if (const auto* resize = static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)))
        resize->ui_resize (resize->handle, juce::roundToInt ((float) editor->getWidth() * scale),
                           juce::roundToInt ((float) editor->getHeight() * scale));
}

Lv2UiInstance::~Lv2UiInstance()
{
    // Messages the host's port events posted earlier are handled before this one.
    runOnMessageThread (
        [this]
        {
            for (auto* parameter : parameters)
                parameter->removeListener (this);

            pendingXEvents.reset();
            editor.reset();
        });
}

void Lv2UiInstance::runOnMessageThread (const std::function<void()>& fn)
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* function) -> void*
        {
            (*static_cast<const std::function<void()>*> (function))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&fn));
}

//==============================================================================
void Lv2UiInstance::portEvent (uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    const auto index = Lv2Ports::parameterIndexOfPort (port, (int) parameters.size());
    if (index < 0 || format != 0 || bufferSize != sizeof (float) || buffer == nullptr)
        return;

    const auto value = *static_cast<const float*> (buffer);

    juce::MessageManager::callAsync (
        [this, index, value]
        {
            auto* parameter = parameters[(size_t) index];
            const auto normalised = parameter->convertTo0to1 (value);
            if (parameter->getValue() == normalised)
                return;

            const juce::ScopedValueSetter<bool> applying (isApplyingHostValue, true);
            parameter->setValueNotifyingHost (normalised);
        });
}

int Lv2UiInstance::idle()
{
    // Control values the host set through the ports reach the knobs here, on the message thread, as the
    // host's own: they are not written back.
    if (plugin.hasHostChanges())
        juce::MessageManager::callAsync ([this] { plugin.deliverHostChanges(); });

    // Grabs and releases in the order they happened, each release after the value it ends with.
    gestureFifo.read (gestureFifo.getNumReady())
        .forEach (
            [this] (int slot)
            {
                const auto gesture = gestures[(size_t) slot];
                const auto port = Lv2Ports::parameterPort (gesture.parameterIndex);

                if (! gesture.isGrab)
                    writeWaitingValue ((size_t) gesture.parameterIndex);

                if (touch != nullptr)
                    touch->touch (touch->handle, port, gesture.isGrab);
            });

    for (size_t i = 0; i < hasValueToWrite.size(); ++i)
        writeWaitingValue (i);

    return 0;
}

void Lv2UiInstance::writeWaitingValue (size_t parameterIndex)
{
    if (! hasValueToWrite[parameterIndex].exchange (false))
        return;

    auto value = valuesToWrite[parameterIndex].load();
    plugin.noteValueWrittenByUi ((int) parameterIndex, value);
    write (controller, Lv2Ports::parameterPort ((int) parameterIndex), sizeof (float), 0, &value);
}

//==============================================================================
void Lv2UiInstance::parameterValueChanged (int parameterIndex, float newValue)
{
    // Values the host set through the ports are the host's already, wherever they are delivered from.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread() || isApplyingHostValue
        || plugin.isDeliveringHostChanges())
        return;

    if (parameterIndex < 0 || parameterIndex >= (int) parameters.size())
        return;

    const auto i = (size_t) parameterIndex;
    valuesToWrite[i] = parameters[i]->convertFrom0to1 (newValue);
    hasValueToWrite[i] = true;
}

void Lv2UiInstance::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (parameterIndex < 0 || parameterIndex >= (int) parameters.size())
        return;

    // A full queue drops the gesture, never the value: the host still gets every move.
    gestureFifo.write (1).forEach ([&] (int slot) { gestures[(size_t) slot] = { parameterIndex, gestureIsStarting }; });
}
