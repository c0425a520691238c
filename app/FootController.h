#pragma once

#include "app/FootActionLimiter.h"
#include "app/FootSwitchMap.h"
#include "app/JackMidiInput.h"
#include "app/MessageThreadWakeUp.h"
#include "app/MidiEventFifo.h"
#include "app/MidiLearnMap.h"
#include "app/PresetBar.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** Foot control of the app: MIDI from the device manager's enabled inputs and from the program's own
    JACK MIDI port reaches the message thread through lock-free queues, each push waking the message
    thread to drain them (nothing polls while no MIDI comes), and FootSwitchMap's actions
    are applied there: each switch through its parameter as one gesture, presets through the preset
    bar (one undoable step), the recorder through onRecordSwitch; the recorder and presets at most
    once per 300 ms on each channel (FootActionLimiter). A controller the player bound to a control
    by MIDI learn drives that control instead of what the fixed map gives it: a switch (or the
    recorder) by the fixed map's rules for presses, a knob over its whole range, each change one
    gesture. Message thread, except where noted. */
class FootController : public juce::MidiInputCallback,
                       private juce::Timer
{
public:
    FootController (juce::AudioDeviceManager& deviceManagerToUse, QuorleBassStripAudioProcessor& processorToUse,
                    PresetBar& presetBarToUse);
    ~FootController() override;

    /** Asked to start (true) or end (false) a take. */
    std::function<void (bool shouldRecord)> onRecordSwitch;

    /** Opens or closes the JACK MIDI port; while wanted but no server runs, it is tried again every
        two seconds. */
    void setJackInputEnabled (bool shouldBeEnabled);
    bool isJackInputEnabled() const noexcept { return isJackInputWanted; }
    const JackMidiInput& getJackInput() const noexcept { return jackInput; }

    /** Applies one message that arrived at timeMs. */
    void handleMessage (const juce::MidiMessage& message, double timeMs);
    /** Applies every queued message now, as the message thread does whenever a message is queued. */
    void processPendingMessages();

    //==============================================================================
    /** Makes the next controller message that arrives bind its controller to controlId (a parameter's
        ID, or QuorleBassStripAudioProcessorEditor::recordControlId); that message does nothing else.
        An empty ID, or one that names no control, stops waiting. */
    void learn (const juce::String& controlId);
    /** The control waiting for a controller; empty when none. */
    const juce::String& getLearningControl() const noexcept { return learningControl; }
    /** Unbinds controlId, so that its controller does again what the fixed map gives it. */
    void forget (const juce::String& controlId);
    const MidiLearnMap& getLearntMap() const noexcept { return learntMap; }
    /** Replaces the learnt map with the one text describes (MidiLearnMap::toString); pairs naming
        no control are dropped. */
    void restoreLearntMap (const juce::String& text);
    /** Called whenever the learnt map or the control waiting for a controller changes. */
    std::function<void()> onLearnChanged;
    /** True when controlId names a parameter or the recorder. */
    bool isLearnableControl (const juce::String& controlId) const;

    /** Queues a message from one of the device manager's inputs. MIDI input thread; never waits. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    static constexpr int reopenIntervalMs = 2000;

private:
    /** Hands what a parser assembles back to the controller. */
    struct ParsedMessageSink
    {
        FootController& owner;
        void handleIncomingMidiMessage (void*, const juce::MidiMessage& message);
        void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}
    };

    void timerCallback() override;
    void drain (MidiEventFifo& events, juce::MidiDataConcatenator& parser);
    /** Applies the action that message (arrived at timeMs) asks for, unless the limiter holds it back. */
    void applyLimited (const FootSwitchMap::Action& action, const juce::MidiMessage& message, double timeMs);
    void apply (const FootSwitchMap::Action& action);
    /** Applies a controller message to the control it was bound to by learning; false when unbound. */
    bool applyLearnt (const juce::MidiMessage& controllerMessage, double timeMs);
    void setSwitch (juce::AudioParameterBool& parameter, FootSwitchMap::Action::Kind kind);
    /** Moves a knob's parameter to controllerValue's place (0 to 127) on its whole range. */
    void follow (juce::RangedAudioParameter& parameter, int controllerValue);
    void notifyLearnChanged();
    juce::AudioParameterBool& switchFor (FootSwitchMap::Target target) const;

    juce::AudioDeviceManager& deviceManager;
    QuorleBassStripAudioProcessor& processor;
    PresetBar& presetBar;

    FootSwitchMap map;
    FootActionLimiter limiter;
    MidiLearnMap learntMap;
    juce::String learningControl;
    // Declared before the queues whose pushes it answers, so that it outlives them.
    MessageThreadWakeUp pendingMessages { [this] { processPendingMessages(); } };
    MidiEventFifo deviceEvents;
    JackMidiInput jackInput;
    // One parser per source: running status belongs to the stream it came in.
    juce::MidiDataConcatenator deviceParser { (int) MidiEventFifo::maxEventBytes },
        jackParser { (int) MidiEventFifo::maxEventBytes };
    ParsedMessageSink sink { *this };

    bool isJackInputWanted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootController)
};
