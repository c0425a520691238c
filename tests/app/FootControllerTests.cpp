#include "TemporaryHome.h"
#include "UserPresetFiles.h"

#include "app/FootController.h"
#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's own run loop step (the Linux message loop calls it); declared here to run the loop in a test.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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
    const Case cases[] { { 80, ParameterIds::downTuneOn },   { 81, ParameterIds::tunerOn },
                         { 82, ParameterIds::gateOn },       { 83, ParameterIds::compressorOn },
                         { 84, ParameterIds::distortionOn }, { 85, ParameterIds::eqOn } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        gestures = {};
        const auto index = indexOf (c.id);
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
    const auto entries = bar.getStore().list();
    ASSERT_GE (entries.size(), 3u);
    ASSERT_EQ (entries[0].name, "A loud");
    ASSERT_EQ (entries[1].name, "B quiet");
    ASSERT_TRUE (entries[2].isFactory);

    send (juce::MidiMessage::programChange (1, 1), 0.0);
    EXPECT_FLOAT_EQ (outputDb(), -9.0f);
    EXPECT_EQ (bar.getSelectorText(), "B quiet");

    send (juce::MidiMessage::programChange (7, 0), 10.0);
    EXPECT_FLOAT_EQ (outputDb(), 4.0f);
    EXPECT_EQ (bar.getSelectorText(), "A loud");

    // Beyond the list: nothing changes.
    send (juce::MidiMessage::programChange (1, (int) entries.size()), 1000.0);
    send (juce::MidiMessage::programChange (1, 127), 2000.0);
    EXPECT_FLOAT_EQ (outputDb(), 4.0f);
    EXPECT_EQ (bar.getSelectorText(), "A loud");

    // A factory preset by its place after the user's.
    send (juce::MidiMessage::programChange (1, 2), 3000.0);
    EXPECT_EQ (bar.getSelectorText(), entries[2].name);

    ASSERT_TRUE (bar.undo());
    EXPECT_EQ (bar.getSelectorText(), "A loud");
    EXPECT_FLOAT_EQ (outputDb(), 4.0f);
    ASSERT_TRUE (bar.undo());
    EXPECT_FLOAT_EQ (outputDb(), -9.0f);
}

TEST_F (FootControllerTest, aDamagedPresetIsNotLoaded)
{
    writeUserPreset ("A good", 4.0f);
    ASSERT_TRUE (home.folder.getChildFile ("presets").getChildFile ("B broken.qbspreset").replaceWithText ("junk"));
    ASSERT_TRUE (bar.getStore().list()[1].isDamaged);

    send (juce::MidiMessage::programChange (1, 0), 0.0);
    send (juce::MidiMessage::programChange (1, 1), 1000.0);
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

TEST_F (FootControllerTest, aMessageFromAMidiInputThreadWakesTheMessageThreadToApplyIt)
{
    // Nothing polls the queues: the push itself must wake the message thread's run loop.
    const auto wasGateOn = isOn (ParameterIds::gateOn);

    std::thread midiThread (
        [this]
        {
            juce::MidiInputCallback& input = controller;
            input.handleIncomingMidiMessage (nullptr, cc (82, 127));
            input.handleIncomingMidiMessage (nullptr, cc (82, 0));
        });
    midiThread.join();

    EXPECT_EQ (isOn (ParameterIds::gateOn), wasGateOn) << "applied on the MIDI thread";

    // What the program's run loop does, without waiting: dispatch until nothing is pending.
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    EXPECT_EQ (isOn (ParameterIds::gateOn), ! wasGateOn);
}

//==============================================================================
namespace
{
/** One message of a timed sequence. */
struct TimedMessage
{
    double timeMs;
    juce::MidiMessage message;
};

/** A sequence sent to the controller, and what may come of it. */
struct RateLimitCase
{
    const char* name;
    std::vector<TimedMessage> sequence;
    /** What onRecordSwitch was asked, in order (start is true, end false). */
    std::vector<bool> recordRequests;
    /** The presets loaded, in order. */
    std::vector<juce::String> presetsLoaded;
    /** How often the gate switch flipped. */
    int gateChanges;
};

juce::MidiMessage program (int number, int channel = 1)
{
    return juce::MidiMessage::programChange (channel, number);
}

/** A controller's value going down and up every stepMs from startMs, count times: what a stray
    stream of bytes or a bouncing contact sends. */
std::vector<TimedMessage> chatter (int controller, double startMs, double stepMs, int count, int channel = 1)
{
    std::vector<TimedMessage> sequence;

    for (int i = 0; i < count; ++i)
        sequence.push_back ({ startMs + stepMs * i, cc (controller, i % 2 == 0 ? 127 : 0, channel) });

    return sequence;
}

/** Program Changes alternating between places 0 and 1, every stepMs from startMs. */
std::vector<TimedMessage> alternatingPrograms (double startMs, double stepMs, int count, int channel = 1)
{
    std::vector<TimedMessage> sequence;

    for (int i = 0; i < count; ++i)
        sequence.push_back ({ startMs + stepMs * i, program (i % 2, channel) });

    return sequence;
}

std::vector<TimedMessage> joined (std::vector<TimedMessage> a, const std::vector<TimedMessage>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    std::stable_sort (a.begin(), a.end(),
                      [] (const TimedMessage& x, const TimedMessage& y) { return x.timeMs < y.timeMs; });
    return a;
}

const RateLimitCase rateLimitCases[] = {
    // A momentary pedal tapped every 400 ms: every press acts.
    { "recordPressesSlowerThanTheLimitAllAct", chatter (86, 0.0, 200.0, 8), { true, true, true, true }, {}, 0 },
    // Down and up every 10 ms for a second: presses at 0, 300, 600 and 900 ms act, the rest do not.
    { "recordChatterActsOncePer300Ms", chatter (86, 0.0, 10.0, 100), { true, true, true, true }, {}, 0 },
    // 299 ms after the press that acted is too soon, 300 ms is not.
    { "recordLimitEndsAtExactly300Ms",
      { { 0.0, cc (86, 127) },
        { 50.0, cc (86, 0) },
        { 299.0, cc (86, 127) },
        { 299.5, cc (86, 0) },
        { 300.0, cc (86, 127) },
        { 350.0, cc (86, 0) },
        { 599.0, cc (86, 127) } },
      { true, true },
      {},
      0 },
    // A latching pedal: its second press ends the take, and a press within 300 ms after that does nothing.
    { "latchingStopIsLimitedToo",
      { { 0.0, cc (86, 127) }, { 1000.0, cc (86, 0) }, { 1100.0, cc (86, 127) }, { 1200.0, cc (86, 0) } },
      { true, false },
      {},
      0 },
    // Each channel has a limit of its own.
    { "eachChannelHasItsOwnLimit",
      { { 0.0, cc (86, 127, 1) },
        { 10.0, cc (86, 127, 2) },
        { 20.0, cc (86, 127, 16) },
        { 30.0, cc (86, 0, 1) },
        { 40.0, cc (86, 127, 1) } },
      { true, true, true },
      {},
      0 },
    // Program Changes every 100 ms: those at 0, 300, 600 and 900 ms load, so the places alternate.
    { "programChangeBurstActsOncePer300Ms",
      alternatingPrograms (0.0, 100.0, 10),
      {},
      { "A loud", "B quiet", "A loud", "B quiet" },
      0 },
    { "programChangesOnTwoChannelsAreLimitedApart",
      { { 0.0, program (1, 1) }, { 10.0, program (0, 2) }, { 20.0, program (1, 1) } },
      {},
      { "B quiet", "A loud" },
      0 },
    // The recorder and the presets do not share a limit: a switch that sends both acts on both.
    { "recordAndProgramChangeTogetherBothAct",
      { { 0.0, program (1) }, { 0.0, cc (86, 127) }, { 5.0, program (0) }, { 5.0, cc (86, 0) } },
      { true },
      { "B quiet" },
      0 },
    // The section switches follow every change, however fast, while the recorder in the same stream is limited.
    { "sectionSwitchesAreNotLimited",
      joined (chatter (82, 0.0, 20.0, 20), chatter (86, 5.0, 20.0, 20)),
      { true, true },
      {},
      10 },
};

void PrintTo (const RateLimitCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class FootControllerRateLimit : public FootControllerTest,
                                public ::testing::WithParamInterface<RateLimitCase>
{
};
} // namespace

TEST_P (FootControllerRateLimit, recorderAndPresetsActAtMostOncePer300MsPerChannel)
{
    const auto& param = GetParam();
    writeUserPreset ("B quiet", -9.0f);
    writeUserPreset ("A loud", 4.0f);

    std::vector<juce::String> loaded;
    auto shown = bar.getSelectorText();
    const auto gateIndex = indexOf (ParameterIds::gateOn);

    for (const auto& timed : param.sequence)
    {
        send (timed.message, timed.timeMs);

        // Alternating places make every load show as a change of the selector.
        if (bar.getSelectorText() != shown)
            loaded.push_back (shown = bar.getSelectorText());
    }

    EXPECT_EQ (recordRequests, param.recordRequests);
    EXPECT_EQ (loaded, param.presetsLoaded);
    EXPECT_EQ (gestures.changes[gateIndex], param.gateChanges);
}

INSTANTIATE_TEST_SUITE_P (Sequences, FootControllerRateLimit, ::testing::ValuesIn (rateLimitCases),
                          [] (const ::testing::TestParamInfo<RateLimitCase>& testCase) { return testCase.param.name; });

TEST_F (FootControllerTest, aControllerLearntForTheRecorderIsLimitedLikeCc86)
{
    controller.learn (QuorleBassStripAudioProcessorEditor::recordControlId);
    send (cc (20, 127), 0.0); // teaches, and does nothing else
    send (cc (20, 0), 50.0);
    ASSERT_TRUE (recordRequests.empty());

    for (const auto& timed : chatter (20, 1000.0, 10.0, 100))
        send (timed.message, timed.timeMs);

    EXPECT_EQ (recordRequests, (std::vector<bool> { true, true, true, true }));
}

//==============================================================================
namespace
{
/** One step of a MIDI learn sequence: learn or forget a control, or a message arriving at timeMs. */
struct LearnStep
{
    enum class Kind
    {
        learn,
        forget,
        send
    };

    Kind kind;
    const char* controlId = "";
    juce::MidiMessage message {};
    double timeMs = 0.0;
};

LearnStep learn (const char* controlId)
{
    return { LearnStep::Kind::learn, controlId };
}

LearnStep forget (const char* controlId)
{
    return { LearnStep::Kind::forget, controlId };
}

LearnStep at (double timeMs, const juce::MidiMessage& message)
{
    return { LearnStep::Kind::send, "", message, timeMs };
}

struct LearnCase
{
    const char* name;
    std::vector<LearnStep> steps;
    /** The parameters that end away from their defaults, in their own units; every other keeps its default. */
    std::map<juce::String, float> moved;
    /** The learnt map at the end, as the settings file keeps it. */
    const char* learntMap;
    std::vector<bool> recordRequests {};
};
} // namespace

TEST_F (FootControllerTest, learntControllersFollowATableOfSequences)
{
    using namespace ParameterIds;

    const LearnCase cases[] {
        { "the next controller binds a knob and moves nothing", { learn (drive), at (0, cc (7, 127)) }, {}, "7=drive" },
        { "a bound knob follows its controller from end to end",
          { learn (drive), at (0, cc (7, 64)), at (10, cc (7, 127)), at (20, cc (7, 0)), at (30, cc (7, 64)) },
          { { drive, 12.1f } }, // 64 / 127 of 0..24 dB, on the knob's 0.1 dB steps
          "7=drive" },
        { "a skewed knob follows its own travel: the middle of RELEASE is 142 ms",
          { learn (gateRelease), at (0, cc (1, 0)), at (10, cc (1, 64)) },
          { { gateRelease, 142.0f } },
          "1=gateRelease" },
        { "the knob's ends are its range's ends",
          { learn (output), at (0, cc (11, 64)), at (10, cc (11, 127)), learn (bass), at (20, cc (12, 64)),
            at (30, cc (12, 0)) },
          { { output, 12.0f }, { bass, -12.0f } },
          "11=output,12=bass" },
        { "a learnt switch: a press toggles, a momentary release does nothing",
          { learn (gateOn), at (0, cc (20, 127)), at (100, cc (20, 0)), at (1000, cc (20, 127)),
            at (1100, cc (20, 0)) },
          { { gateOn, 0.0f } },
          "20=gateOn" },
        { "the press that taught a latching switch counts: its next press switches off",
          { learn (compressorOn), at (0, cc (21, 127)), at (1000, cc (21, 0)) },
          { { compressorOn, 0.0f } },
          "21=compressorOn" },
        { "switches the fixed map leaves out learn too",
          { learn (tunerMute), at (0, cc (22, 0)), at (10, cc (22, 127)), learn (downTuneStudio), at (20, cc (23, 0)),
            at (30, cc (23, 127)) },
          { { tunerMute, 1.0f }, { downTuneStudio, 1.0f } },
          "22=tunerMute,23=downTuneStudio" },
        { "the learnt engine selector follows its controller like a knob: the middle is SPECTRAL",
          { learn (downTuneStudio), at (0, cc (24, 127)), at (10, cc (24, 0)), at (20, cc (24, 64)) },
          { { downTuneStudio, 2.0f } },
          "24=downTuneStudio" },
        { "a learnt controller overrides the fixed map: GATE's CC 82 moves MIX only",
          { learn (mix), at (0, cc (82, 127)), at (100, cc (82, 0)), at (1000, cc (82, 127)), at (2000, cc (82, 0)),
            at (3000, cc (82, 127, 16)) },
          { { mix, 100.0f } },
          "82=mix" },
        { "forgetting gives the controller back to the fixed map",
          { learn (mix), at (0, cc (82, 127)), forget (mix), at (100, cc (82, 0)), at (1000, cc (82, 127)) },
          { { gateOn, 0.0f } },
          "" },
        { "a forgotten controller does nothing",
          { learn (drive), at (0, cc (7, 0)), forget (drive), at (10, cc (7, 127)), forget (drive) },
          {},
          "" },
        { "learning a bound control again moves it to the new controller",
          { learn (drive), at (0, cc (7, 0)), learn (drive), at (10, cc (8, 0)), at (20, cc (7, 127)),
            at (30, cc (8, 127)) },
          { { drive, 24.0f } },
          "8=drive" },
        { "a controller learnt by another control leaves the first",
          { learn (drive), at (0, cc (7, 0)), learn (output), at (10, cc (7, 0)), at (20, cc (7, 127)) },
          { { output, 12.0f } },
          "7=output" },
        { "notes, pitch bends and channel mode messages do not end the waiting",
          { learn (drive), at (0, juce::MidiMessage::noteOn (1, 40, 1.0f)),
            at (10, juce::MidiMessage::pitchWheel (1, 0)), at (20, cc (123, 0)), at (30, cc (121, 0)),
            at (40, cc (9, 0)), at (50, cc (9, 127)) },
          { { drive, 24.0f } },
          "9=drive" },
        { "a learnt controller works on every channel",
          { learn (drive), at (0, cc (7, 0, 3)), at (10, cc (7, 127, 16)) },
          { { drive, 24.0f } },
          "7=drive" },
        { "learning stops when asked, and an unknown control is not waited for",
          { learn (drive), learn (""), at (0, cc (7, 127)), learn ("noSuchControl"), at (10, cc (8, 127)) },
          {},
          "" },
        { "RECORD learnt on CC 30 starts and ends takes as CC 86 does",
          { learn (QuorleBassStripAudioProcessorEditor::recordControlId), at (0, cc (30, 127)), at (100, cc (30, 0)),
            at (1000, cc (30, 127)), at (2000, cc (30, 0)) },
          {},
          "30=record",
          { true, false } },
    };

    const auto& parameters = processor.parameters.inIndexOrder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        // A controller of its own, so that no press of an earlier case is remembered.
        FootController learner { deviceManager, processor, bar };
        std::vector<bool> requests;
        learner.onRecordSwitch = [&requests] (bool shouldRecord) { requests.push_back (shouldRecord); };

        for (const auto& step : c.steps)
        {
            if (step.kind == LearnStep::Kind::learn)
                learner.learn (step.controlId);
            else if (step.kind == LearnStep::Kind::forget)
                learner.forget (step.controlId);
            else
                learner.handleMessage (step.message, step.timeMs);
        }

        EXPECT_EQ (learner.getLearntMap().toString(), juce::String (c.learntMap));
        EXPECT_EQ (learner.getLearningControl(), juce::String());
        EXPECT_EQ (requests, c.recordRequests);

        for (auto* parameter : parameters)
        {
            const auto id = parameter->getParameterID();
            const auto moved = c.moved.find (id);
            const auto expected =
                moved != c.moved.end() ? moved->second : parameter->convertFrom0to1 (parameter->getDefaultValue());
            EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), expected, 1.0e-4f) << id;
        }
    }
}

TEST_F (FootControllerTest, aPedalSweepFromTheMidiThreadMovesTheKnobOnlyWhenDrainedOneGesturePerChange)
{
    controller.learn (ParameterIds::output);
    send (cc (7, 64), 0.0);
    ASSERT_EQ (controller.getLearntMap().toString(), "7=output");
    gestures = {};

    // Heel to toe and back, with the toe held: 128 + 127 changes, the repeated 127 none.
    std::vector<int> sweep;
    for (int value = 0; value <= 127; ++value)
        sweep.push_back (value);
    sweep.push_back (127);
    for (int value = 126; value >= 0; --value)
        sweep.push_back (value);

    std::thread midiThread (
        [this, &sweep]
        {
            juce::MidiInputCallback& input = controller;
            for (auto value : sweep)
                input.handleIncomingMidiMessage (nullptr, cc (7, value, 5));
        });
    midiThread.join();

    const auto index = indexOf (ParameterIds::output);
    EXPECT_FLOAT_EQ (outputDb(), 0.0f) << "moved on the MIDI thread";
    EXPECT_EQ (gestures.changes[index], 0);

    std::vector<float> values;
    struct Recorder : juce::AudioProcessorListener
    {
        explicit Recorder (std::vector<float>& s)
            : seen (s)
        {
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override
        {
            seen.push_back (value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<float>& seen;
    } recorder { values };
    processor.addListener (&recorder);
    controller.processPendingMessages();
    processor.removeListener (&recorder);

    EXPECT_FLOAT_EQ (outputDb(), -24.0f);
    EXPECT_EQ (gestures.changes[index], 255);
    EXPECT_EQ (gestures.begins[index], 255);
    EXPECT_EQ (gestures.ends[index], 255);
    EXPECT_EQ (gestures.changes.size(), 1u) << "another parameter moved";

    ASSERT_EQ (values.size(), 255u);
    EXPECT_FLOAT_EQ (values[127], 1.0f); // the toe: +12 dB
    for (size_t i = 1; i < values.size(); ++i)
    {
        SCOPED_TRACE (i);
        if (i < 128)
            EXPECT_GT (values[i], values[i - 1]);
        else
            EXPECT_LT (values[i], values[i - 1]);
    }
}
