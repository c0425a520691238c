#pragma once

#include "editor/PendingXEventDispatcher.h"
#include "plugin/lv2/Lv2MessageThread.h"
#include "plugin/lv2/Lv2PluginInstance.h"

#include <lv2/ui/ui.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** The LV2 plug-in's panel (an X11 UI): the editor the app and the VST3 show, embedded in the window the
    host gives through ui:parent, on the processor of the plug-in instance the host grants through
    instance-access.

    Threads: the host calls the constructor, portEvent, idle and the destructor on its UI thread; the
    editor lives on JUCE's message thread (Lv2MessageThread), where this creates and destroys it.
    Knob moves on the panel reach the host as port writes from idle(), so the host records them for
    automation and undo, framed by grab and release where the host offers ui:touch; control values the
    host sends arrive through portEvent and move the knobs.

    Contents: construction (embedding), portEvent, idle, getWidget; the parameter listener. */
class Lv2UiInstance : private juce::AudioProcessorParameter::Listener
{
public:
    /** Embeds the panel into the host's parent window; throws std::runtime_error when the host lacks
        ui:parent or instance-access. */
    Lv2UiInstance (LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                   const LV2_Feature* const* features);
    ~Lv2UiInstance() override;

    /** The X window of the embedded panel. */
    LV2UI_Widget getWidget() const noexcept { return widget; }

    /** A control port changed in the host: its knob follows. */
    void portEvent (uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);

    /** Hands the host the values of knobs moved on the panel since the last call. Always 0: the panel stays open. */
    int idle();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** Runs fn on JUCE's message thread and returns when it is done. */
    static void runOnMessageThread (const std::function<void()>& fn);

    // JUCE and its message thread outlive the editor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<Lv2MessageThread> messageThread;

    Lv2PluginInstance& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const StripParameters::IndexOrder parameters;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<PendingXEventDispatcher> pendingXEvents;
    LV2UI_Widget widget = nullptr;

    /** Values moved on the panel, waiting for idle(); written on the message thread, taken on the host's. */
    std::vector<std::atomic<float>> valuesToWrite;
    std::vector<std::atomic<bool>> hasValueToWrite;
    /** True while a value from the host is being applied, so that it is not sent back. Message thread. */
    bool isApplyingHostValue = false;

    /** Knob grabs and releases for the host's touch feature (automation's touch mode), in order. */
    struct Gesture
    {
        int parameterIndex;
        bool isGrab;
    };
    const LV2UI_Touch* touch = nullptr;
    juce::AbstractFifo gestureFifo { 256 };
    std::array<Gesture, 256> gestures {};

    /** Writes the parameter's waiting value to its port, if it has one. Host UI thread. */
    void writeWaitingValue (size_t parameterIndex);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2UiInstance)
};
