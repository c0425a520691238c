#include "app/FootController.h"

FootController::FootController (juce::AudioDeviceManager& deviceManagerToUse,
                                QuorleBassStripAudioProcessor& processorToUse, PresetBar& presetBarToUse)
    : deviceManager (deviceManagerToUse),
      processor (processorToUse),
      presetBar (presetBarToUse)
{
    // An empty identifier: every input enabled in the device manager, now or later.
    deviceManager.addMidiInputDeviceCallback ({}, this);
    startTimer (drainIntervalMs);
}

FootController::~FootController()
{
    stopTimer();
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    jackInput.close();
}

//==============================================================================
void FootController::setJackInputEnabled (bool shouldBeEnabled)
{
    isJackInputWanted = shouldBeEnabled;
    lastOpenAttemptMs = juce::Time::getMillisecondCounter();

    if (shouldBeEnabled)
        jackInput.open();
    else
        jackInput.close();
}

void FootController::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Clock and other real-time bytes would crowd the queue and mean nothing to the map.
    if (message.getRawDataSize() == 1 && message.getRawData()[0] >= 0xf8)
        return;

    deviceEvents.push (message.getRawData(), (size_t) message.getRawDataSize(),
                       juce::Time::getMillisecondCounterHiRes());
}

void FootController::timerCallback()
{
    processPendingMessages();

    const auto now = juce::Time::getMillisecondCounter();

    if (isJackInputWanted && ! jackInput.isOpen() && now - lastOpenAttemptMs >= (juce::uint32) reopenIntervalMs)
    {
        lastOpenAttemptMs = now;
        jackInput.open();
    }
}

void FootController::processPendingMessages()
{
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
    const auto action = map.handle (message, timeMs);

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
        if (onRecordSwitch != nullptr)
            onRecordSwitch (action.kind == Kind::toggle && ! processor.recordEngine.isRecording());

        return;
    }

    auto& parameter = switchFor (action.target);
    const auto shouldBeOn = action.kind == Kind::toggle && ! parameter.get();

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
        case FootSwitchMap::Target::record:
            break;
    }

    return parameters.equaliser.on;
}
