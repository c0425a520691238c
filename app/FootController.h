#pragma once

#include "app/FootActionLimiter.h"
#include "app/FootSwitchMap.h"
#include "app/JackMidiInput.h"
#include "app/MidiEventFifo.h"
#include "app/PresetBar.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** Foot control of the app: MIDI from the device manager's enabled inputs and from the program's own
    JACK MIDI port reaches the message thread through lock-free queues, and FootSwitchMap's actions
    are applied there: each switch through its parameter as one gesture, presets through the preset
    bar (one undoable step), the recorder through onRecordSwitch; the recorder and presets at most
    once per 300 ms on each channel (FootActionLimiter). Message thread, except where noted. */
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
    /** Applies every queued message now, as the timer does every 10 ms. */
    void processPendingMessages();

    /** Queues a message from one of the device manager's inputs. MIDI input thread; never waits. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    static constexpr int drainIntervalMs = 10;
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
    void apply (const FootSwitchMap::Action& action);
    juce::AudioParameterBool& switchFor (FootSwitchMap::Target target) const;

    juce::AudioDeviceManager& deviceManager;
    QuorleBassStripAudioProcessor& processor;
    PresetBar& presetBar;

    FootSwitchMap map;
    FootActionLimiter limiter;
    MidiEventFifo deviceEvents;
    JackMidiInput jackInput;
    // One parser per source: running status belongs to the stream it came in.
    juce::MidiDataConcatenator deviceParser { (int) MidiEventFifo::maxEventBytes },
        jackParser { (int) MidiEventFifo::maxEventBytes };
    ParsedMessageSink sink { *this };

    bool isJackInputWanted = false;
    juce::uint32 lastOpenAttemptMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootController)
};
