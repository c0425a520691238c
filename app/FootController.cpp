/*
 * Turns MIDI from two queues into changes of parameters, presets and recording. A push wakes the
 * message thread, which drains each queue through its own parser; the assembled messages reach
 * handleMessage by way of the sink. There a learnt binding takes a controller message first, and
 * what it leaves goes to the fixed map, whose action must pass the limiter. Both paths share the
 * map's switch states, so a press is judged alike on either. The timer serves the JACK port alone.
 */
#include "app/FootController.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <utility>

FootController::FootController (juce::AudioDeviceManager& deviceManagerToUse,
                                QuorleBassStripAudioProcessor& processorToUse, PresetBar& presetBarToUse)
    : deviceManager (deviceManagerToUse),
      processor (processorToUse),
      presetBar (presetBarToUse)
{
    // Both queues are tied to the wake-up before the callback is registered, so that no device
    // event is queued without waking the message thread.
    deviceEvents.wakeOnPush (pendingMessages);
    jackInput.getEvents().wakeOnPush (pendingMessages);
    // An empty identifier: every input enabled in the device manager, now or later.
    deviceManager.addMidiInputDeviceCallback ({}, this);
}

FootController::~FootController()
{
    // The sources of new events are cut off while the queues they feed still exist.
    stopTimer();
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    jackInput.close();
}

//==============================================================================
void FootController::setJackInputEnabled (bool shouldBeEnabled)
{
    isJackInputWanted = shouldBeEnabled;

    // The timer only looks after a wanted port: it tries again while no server runs, or after one went.
    if (shouldBeEnabled)
    {
        // The result can be ignored: if this attempt fails, the timer makes the next one.
        jackInput.open();
        startTimer (reopenIntervalMs);
    }
    else
    {
        stopTimer();
        jackInput.close();
    }
}

void FootController::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Clock and other real-time bytes would crowd the queue and mean nothing to the map.
    if (message.getRawDataSize() == 1 && message.getRawData()[0] >= 0xf8)
        return;

    // The time is taken on arrival, not when the queue is drained, so that a busy message thread
    // does not distort the time between a press and its release.
    deviceEvents.push (message.getRawData(), (size_t) message.getRawDataSize(),
                       juce::Time::getMillisecondCounterHiRes());
}

void FootController::timerCallback()
{
    if (isJackInputWanted && ! jackInput.isOpen())
        jackInput.open();
}

void FootController::processPendingMessages()
{
    // The queues are emptied one after the other, so events keep their order within a source but
    // are not merged by time across the two.
    drain (deviceEvents, deviceParser);
    drain (jackInput.getEvents(), jackParser);
}

void FootController::drain (MidiEventFifo& events, juce::MidiDataConcatenator& parser)
{
    events.drain ([&] (const MidiEventFifo::Event& event)
                  { parser.pushMidiData (event.bytes.data(), (int) event.numBytes, event.timeMs, this, sink); });
}

void FootController::ParsedMessageSink::handleIncomingMidiMessage (void*, const juce::MidiMessage& message)
{
    owner.handleMessage (message, message.getTimeStamp());
}

//==============================================================================
void FootController::handleMessage (const juce::MidiMessage& message, double timeMs)
{
    // A bound controller stops here: CC 80 bound to a knob no longer toggles the downtune.
    if (message.isController() && applyLearnt (message, timeMs))
        return;

    applyLimited (map.handle (message, timeMs), message, timeMs);
}

void FootController::applyLimited (const FootSwitchMap::Action& action, const juce::MidiMessage& message, double timeMs)
{
    // The map has already noted the edge by now, so a press held back here is lost, not postponed.
    // An action of kind none passes the limiter and is dropped in apply.
    if (limiter.allows (action, message.getChannel(), timeMs))
        apply (action);
}

void FootController::apply (const FootSwitchMap::Action& action)
{
    using Kind = FootSwitchMap::Action::Kind;

    switch (action.kind)
    {
        case Kind::none:
            return;

        case Kind::selectPreset:
        {
            // The list is read anew for each message, so the index counts in the presets' present
            // order.
            const auto entries = presetBar.getStore().list();

            // A program beyond the list, or a damaged preset, leaves everything as it is.
            if (action.presetIndex >= 0 && (size_t) action.presetIndex < entries.size())
                presetBar.loadPreset (entries[(size_t) action.presetIndex].name);

            return;
        }

        case Kind::toggle:
        case Kind::switchOff:
            break;
    }

    if (action.target == FootSwitchMap::Target::record)
    {
        // A toggle asks for the opposite of what the engine is doing; a switchOff asks for false
        // even when no take runs.
        if (onRecordSwitch != nullptr)
            onRecordSwitch (action.kind == Kind::toggle && ! processor.recordEngine.isRecording());

        return;
    }

    setSwitch (switchFor (action.target), action.kind);
}

void FootController::setSwitch (juce::AudioParameterBool& parameter, FootSwitchMap::Action::Kind kind)
{
    using Kind = FootSwitchMap::Action::Kind;

    // applyLearnt hands over the kind from switchEdge unfiltered, so none arrives here too.
    if (kind != Kind::toggle && kind != Kind::switchOff)
        return;

    const auto shouldBeOn = kind == Kind::toggle && ! parameter.get();

    // A switchOff for a switch that is already off ends here, without an empty gesture.
    if (shouldBeOn == parameter.get())
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (shouldBeOn ? 1.0f : 0.0f);
    parameter.endChangeGesture();
}

juce::AudioParameterBool& FootController::switchFor (FootSwitchMap::Target target) const
{
    const auto& parameters = processor.parameters;

    switch (target)
    {
        case FootSwitchMap::Target::downtune:
            return parameters.downtune.on;
        case FootSwitchMap::Target::tuner:
            return parameters.tuner.on;
        case FootSwitchMap::Target::gate:
            return parameters.gate.on;
        case FootSwitchMap::Target::compressor:
            return parameters.compressor.on;
        case FootSwitchMap::Target::distortion:
            return parameters.distortion.on;
        case FootSwitchMap::Target::equaliser:
        // The recorder has no switch parameter; apply deals with it before it asks for one.
        case FootSwitchMap::Target::record:
            break;
    }

    return parameters.equaliser.on;
}

//==============================================================================
void FootController::learn (const juce::String& controlId)
{
    learningControl = isLearnableControl (controlId) ? controlId : juce::String();
    notifyLearnChanged();
}

void FootController::forget (const juce::String& controlId)
{
    if (learntMap.forget (controlId))
        notifyLearnChanged();
}

void FootController::restoreLearntMap (const juce::String& text)
{
    // Only the bindings are replaced; a control waiting for a controller goes on waiting.
    learntMap = MidiLearnMap::fromString (text, [this] (const juce::String& id) { return isLearnableControl (id); });
    notifyLearnChanged();
}

bool FootController::isLearnableControl (const juce::String& controlId) const
{
    return controlId == QuorleBassStripAudioProcessorEditor::recordControlId
        || processor.parameters.find (controlId) != nullptr;
}

void FootController::notifyLearnChanged()
{
    if (onLearnChanged != nullptr)
        onLearnChanged();
}

bool FootController::applyLearnt (const juce::MidiMessage& controllerMessage, double timeMs)
{
    const auto controller = controllerMessage.getControllerNumber();

    // Channel mode messages (All Notes Off and the like) are no pedal's and are never learnt.
    if (controller >= MidiLearnMap::numControllers)
        return false;

    if (learningControl.isNotEmpty())
    {
        // The exchange empties learningControl before the listener is told, so that one message
        // binds and the listener sees nothing waiting.
        learntMap.bind (controller, std::exchange (learningControl, {}));
        // The press that taught the switch is taken in, so that its release counts by the rules of a press.
        map.switchEdge (controllerMessage, timeMs);
        notifyLearnChanged();
        return true;
    }

    const auto controlId = learntMap.findControl (controller);

    if (controlId.isEmpty())
        return false;

    // The recorder comes before the parameter lookups and goes through the limiter, sharing its
    // interval with the fixed map's RECORD/STOP on that channel.
    if (controlId == QuorleBassStripAudioProcessorEditor::recordControlId)
        applyLimited ({ map.switchEdge (controllerMessage, timeMs), FootSwitchMap::Target::record, -1 },
                      controllerMessage, timeMs);
    else if (auto* onOff = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.find (controlId)))
        setSwitch (*onOff, map.switchEdge (controllerMessage, timeMs));
    else if (auto* knob = processor.parameters.find (controlId))
        follow (*knob, controllerMessage.getControllerValue());

    // True even when nothing changed, as on the release of a tap; otherwise the fixed map would
    // act on a controller the player has bound elsewhere.
    return true;
}

void FootController::follow (juce::RangedAudioParameter& parameter, int controllerValue)
{
    // 0 is the knob's left end and 127 its right, along the knob's own travel, on its steps.
    const auto value = parameter.convertFrom0to1 ((float) controllerValue / 127.0f);

    // Values are compared after snapping: on a linear range of 0 to 10 in steps of 1, controller
    // values 64 and 65 both give 5, and the second makes no gesture.
    if (value == parameter.convertFrom0to1 (parameter.getValue()))
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}
