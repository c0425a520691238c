/*
 * Drives a foot controller with MIDI messages and checks what reaches the processor's parameters,
 * the preset bar and the record callback. Most tests hand a message and a time straight to the
 * controller, so taps and long holds need no waiting. The last one enters through the MIDI input
 * callback on another thread, where messages must wait until processPendingMessages() applies
 * them. A listener on the processor counts gestures and changes, which shows that a switch moves
 * its own parameter and no other in the table.
 */
#include "TemporaryHome.h"
#include "UserPresetFiles.h"

#include "app/FootController.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace
{
/** Counts each parameter's gestures and changes, as a host would see them. */
struct GestureCounter : juce::AudioProcessorListener
{
    // The maps are keyed by parameter index, and operator[] creates a missing entry as 0, so a
    // parameter that never moved reads as zero changes.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    std::map<int, int> changes, begins, ends;
};

/** A controller on a processor and preset bar of its own; messages go in through handleMessage. */
class FootControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.addListener (&gestures);
        // The record switch has no parameter to look at, so its requests are collected here in
        // order: true to start a take, false to end it.
        controller.onRecordSwitch = [this] (bool shouldRecord) { recordRequests.push_back (shouldRecord); };
    }

    // The listener is declared after the processor and so is destroyed before it; without this the
    // processor would be left with a dangling pointer.
    void TearDown() override { processor.removeListener (&gestures); }

    void send (const juce::MidiMessage& message, double timeMs) { controller.handleMessage (message, timeMs); }

    // The parameter's raw value is a float, so a switch counts as on from 0.5 upwards.
    bool isOn (const char* id) const { return processor.apvts.getRawParameterValue (id)->load() >= 0.5f; }
    int indexOf (const char* id) const { return processor.apvts.getParameter (id)->getParameterIndex(); }

    void writeUserPreset (const juce::String& name, float outputDb)
    {
        ::writeUserPreset (bar, name, ParameterIds::output, outputDb);
    }

    float outputDb() const { return processor.apvts.getRawParameterValue (ParameterIds::output)->load(); }

    // The order of these members matters: the bar's initialiser uses the home folder and the
    // processor, and the controller takes the device manager, the processor and the bar.
    // Destruction runs in reverse, so the controller goes before what it was given.
    TemporaryHome home;
    juce::AudioDeviceManager deviceManager;
    QuorleBassStripAudioProcessor processor;
    PresetBar bar { processor,
                    PresetStore (home.folder.getChildFile ("presets"), juce::File (QUORLE_FACTORY_PRESETS_DIR)) };
    FootController controller { deviceManager, processor, bar };
    GestureCounter gestures;
    std::vector<bool> recordRequests;
};

juce::MidiMessage cc (int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}
} // namespace

TEST_F (FootControllerTest, eachSwitchFollowsItsControllerAsOneGesturePerChange)
{
    struct Case
    {
        int controller;
        const char* id;
    };
    const Case cases[] { { 80, ParameterIds::downTuneOn }, { 81, ParameterIds::tunerOn },
                         { 82, ParameterIds::gateOn },     { 83, ParameterIds::compressorOn },
                         { 84, ParameterIds::distortionOn }, { 85, ParameterIds::eqOn } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Clears the counts of the previous switch. The object stays the same, so its registration
        // with the processor remains valid.
        gestures = {};
        const auto index = indexOf (c.id);
        // The starting state decides the expected count below. A switch that starts on changes
        // once, at the first press, because the 0 that follows asks for off and finds it off.
        const auto wasOn = isOn (c.id);

        // A latching pedal: down flips the switch, the next press (up, a second later) turns it off.
        send (cc (c.controller, 127), 0.0);
        EXPECT_EQ (isOn (c.id), ! wasOn);
        send (cc (c.controller, 0), 1000.0);
        EXPECT_FALSE (isOn (c.id));

        // From off: on, then off; from on: off, and the second press finds it off already.
        const auto numChanges = wasOn ? 1 : 2;
        EXPECT_EQ (gestures.begins[index], numChanges);
        EXPECT_EQ (gestures.ends[index], numChanges);
        EXPECT_EQ (gestures.changes[index], numChanges);

        for (const auto& other : cases)
        {
            // Comparing the pointers is enough, since both ids come from the same table.
            if (other.id != c.id)
            {
                EXPECT_EQ (gestures.changes[indexOf (other.id)], 0) << other.id << " moved too";
            }
        }
    }
}

TEST_F (FootControllerTest, programChangesLoadPresetsInTheSelectorsOrderAsUndoableSteps)
{
    writeUserPreset ("B quiet", -9.0f);
    writeUserPreset ("A loud", 4.0f);
    // Program numbers are places in this list. The user's presets come first and in name order,
    // although "B quiet" was written first, so program 0 is "A loud" and program 1 is "B quiet".
    // The assertions stop the test if that order does not hold, as the rest would mean nothing.
    const auto entries = bar.getStore().list();
    ASSERT_GE (entries.size(), 3u);
    ASSERT_EQ (entries[0].name, "A loud");
    ASSERT_EQ (entries[1].name, "B quiet");
    ASSERT_TRUE (entries[2].isFactory);

    send (juce::MidiMessage::programChange (1, 1), 0.0);
    EXPECT_FLOAT_EQ (outputDb(), -9.0f);
    EXPECT_EQ (bar.getSelectorText(), "B quiet");

    // A different channel from the message before: the channel makes no difference to which preset
    // loads.
    send (juce::MidiMessage::programChange (7, 0), 10.0);
    EXPECT_FLOAT_EQ (outputDb(), 4.0f);
    EXPECT_EQ (bar.getSelectorText(), "A loud");

    // Beyond the list: nothing changes.
    send (juce::MidiMessage::programChange (1, (int) entries.size()), 20.0);
    // 127 is the highest program number MIDI can carry, and the line above tries the first place
    // past the end.
    send (juce::MidiMessage::programChange (1, 127), 30.0);
    EXPECT_FLOAT_EQ (outputDb(), 4.0f);
    EXPECT_EQ (bar.getSelectorText(), "A loud");

    // A factory preset by its place after the user's.
    send (juce::MidiMessage::programChange (1, 2), 40.0);
    EXPECT_EQ (bar.getSelectorText(), entries[2].name);

    // Three presets were loaded, so two undos lead from the factory preset to "A loud" and on to
    // "B quiet" at -9 dB. Had the programs beyond the list left undo steps, the second undo would
    // still show 4 dB.
    ASSERT_TRUE (bar.undo());
    EXPECT_EQ (bar.getSelectorText(), "A loud");
    EXPECT_FLOAT_EQ (outputDb(), 4.0f);
    ASSERT_TRUE (bar.undo());
    EXPECT_FLOAT_EQ (outputDb(), -9.0f);
}

TEST_F (FootControllerTest, aDamagedPresetIsNotLoaded)
{
    writeUserPreset ("A good", 4.0f);
    // The name sorts after "A good", which puts the damaged file at index 1, where program 1
    // points.
    ASSERT_TRUE (home.folder.getChildFile ("presets").getChildFile ("B broken.qbspreset").replaceWithText ("junk"));
    ASSERT_TRUE (bar.getStore().list()[1].isDamaged);

    send (juce::MidiMessage::programChange (1, 0), 0.0);
    send (juce::MidiMessage::programChange (1, 1), 10.0);
    EXPECT_FLOAT_EQ (outputDb(), 4.0f);
    EXPECT_EQ (bar.getSelectorText(), "A good");
}

TEST_F (FootControllerTest, recordSwitchAsksToStartAndEndTakes)
{
    // Momentary taps: each asks for the opposite of what the recorder does (idle here, so start).
    send (cc (86, 127), 0.0);
    send (cc (86, 0), 100.0);
    // Latching: the second press's 0 ends the take.
    send (cc (86, 127), 1000.0);
    send (cc (86, 0), 2000.0);
    // The presses at 0 and 1000 ms ask to start. The release at 100 ms is a tap's and asks for
    // nothing, while the one at 2000 ms comes a full second after its press and asks to stop.
    EXPECT_EQ (recordRequests, (std::vector<bool> { true, true, false }));
}

TEST_F (FootControllerTest, messagesFromAMidiInputThreadAreAppliedOnlyWhenTheMessageThreadDrainsThem)
{
    const auto wasGateOn = isOn (ParameterIds::gateOn);
    const auto wasEqOn = isOn (ParameterIds::eqOn);

    std::thread midiThread (
        [this]
        {
            // Called through JUCE's callback interface, the way a MIDI input delivers its
            // messages.
            juce::MidiInputCallback& input = controller;
            // Clock ticks between the presses, as a controller that sends its tempo does.
            for (int i = 0; i < 2000; ++i)
                input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiClock());

            // The release follows at once and so counts as a tap: the gate stays flipped instead
            // of being switched off again. The ticks before it must not keep these messages from
            // getting through.
            input.handleIncomingMidiMessage (nullptr, cc (82, 127));
            input.handleIncomingMidiMessage (nullptr, cc (82, 0));
            input.handleIncomingMidiMessage (nullptr, cc (85, 127, 12));
        });
    // Joining first means everything has been handed over before the checks, so an unchanged gate
    // shows that the messages are waiting, not that they are late.
    midiThread.join();

    EXPECT_EQ (isOn (ParameterIds::gateOn), wasGateOn) << "applied on the MIDI thread";
    controller.processPendingMessages();
    EXPECT_EQ (isOn (ParameterIds::gateOn), ! wasGateOn);
    EXPECT_EQ (isOn (ParameterIds::eqOn), ! wasEqOn);
}
