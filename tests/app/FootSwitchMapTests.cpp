/*
 * Checks how a foot switch map turns timed MIDI messages into actions. A table holds named
 * sequences, and each sequence runs as a test of its own on a fresh map, because an answer depends
 * on the messages before it. Helpers build the expected actions, and a mismatch is reported with
 * its sequence, its step and both actions in words. A separate test covers reset().
 */
#include "CaseNames.h"

#include "app/FootSwitchMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Action = FootSwitchMap::Action;
using Kind = FootSwitchMap::Action::Kind;
using Target = FootSwitchMap::Target;

Action toggle (Target target)
{
    // A switch action concerns no preset, so its index is -1.
    return { Kind::toggle, target, -1 };
}

Action switchOff (Target target)
{
    return { Kind::switchOff, target, -1 };
}

Action selectPreset (int index)
{
    // The action needs some target even though a preset choice concerns no switch; downtune merely
    // fills the place.
    return { Kind::selectPreset, Target::downtune, index };
}

// A default-constructed action stands for a message that asks for nothing.
const Action nothing {};

juce::MidiMessage cc (int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

// One message, the time it arrives and the action the map must answer with. Times are in
// milliseconds and do not decrease within a sequence.
struct Step
{
    double timeMs;
    juce::MidiMessage message;
    Action expected;
};

// The steps share one map, so their order is part of the case: moving or removing one can change
// what the later ones should give. The name also becomes the test's name.
struct SequenceCase
{
    const char* name;
    std::vector<Step> steps;
};

// Puts an action into words for failure messages; the enum values appear as numbers.
std::string describe (const Action& action)
{
    return "kind " + std::to_string ((int) action.kind) + ", target " + std::to_string ((int) action.target)
           + ", preset " + std::to_string (action.presetIndex);
}

// The table is built once, on the first call, and lives until the program ends, so references into
// it stay valid.
const std::vector<SequenceCase>& sequenceCases()
{
    // Going from up to down toggles. Going back up gives nothing within FootSwitchMap::tapMs of
    // the press and switches off from that time on: released after 120 ms a press is a tap, after
    // 800 ms a hold. Values from 64 count as down, so 64, 127, 100 hold one press and 63 ends it.
    // State is kept per channel: with controller 84 down on channels 1 and 10, a 0 on channel 16
    // is a first up and does nothing, and the two releases are timed from their own presses.
    static const std::vector<SequenceCase> cases {
        { "latching switch: 127 and 0 on alternate presses, a second apart",
          { { 0.0, cc (1, 82, 127), toggle (Target::gate) },
            { 1000.0, cc (1, 82, 0), switchOff (Target::gate) },
            { 2000.0, cc (1, 82, 127), toggle (Target::gate) },
            { 3000.0, cc (1, 82, 0), switchOff (Target::gate) } } },
        { "momentary switch: a 127/0 pair on every press toggles once",
          { { 0.0, cc (1, 83, 127), toggle (Target::compressor) },
            { 120.0, cc (1, 83, 0), nothing },
            { 900.0, cc (1, 83, 127), toggle (Target::compressor) },
            { 900.0, cc (1, 83, 0), nothing },
            { 1500.0, cc (1, 83, 127), toggle (Target::compressor) },
            { 1640.0, cc (1, 83, 0), nothing } } },
        { "momentary switch held past the tap time engages while held",
          { { 0.0, cc (1, 84, 127), toggle (Target::distortion) },
            { 800.0, cc (1, 84, 0), switchOff (Target::distortion) } } },
        { "the tap time is a strict bound",
          { { 0.0, cc (1, 85, 127), toggle (Target::equaliser) },
            { FootSwitchMap::tapMs - 0.5, cc (1, 85, 0), nothing },
            { 1000.0, cc (1, 85, 127), toggle (Target::equaliser) },
            { 1000.0 + FootSwitchMap::tapMs, cc (1, 85, 0), switchOff (Target::equaliser) } } },
        { "64 is down and 63 is up; a first up and repeated values are no edges",
          { { 0.0, cc (1, 80, 63), nothing },
            { 100.0, cc (1, 80, 0), nothing },
            { 200.0, cc (1, 80, 64), toggle (Target::downtune) },
            { 300.0, cc (1, 80, 127), nothing },
            { 1500.0, cc (1, 80, 100), nothing },
            { 2000.0, cc (1, 80, 63), switchOff (Target::downtune) },
            { 3000.0, cc (1, 80, 10), nothing } } },
        { "each controller 80 to 86 has its switch; 79 and 87 have none",
          { { 0.0, cc (1, 79, 127), nothing },
            { 0.0, cc (1, 80, 127), toggle (Target::downtune) },
            { 0.0, cc (1, 81, 127), toggle (Target::tuner) },
            { 0.0, cc (1, 82, 127), toggle (Target::gate) },
            { 0.0, cc (1, 83, 127), toggle (Target::compressor) },
            { 0.0, cc (1, 84, 127), toggle (Target::distortion) },
            { 0.0, cc (1, 85, 127), toggle (Target::equaliser) },
            { 0.0, cc (1, 86, 127), toggle (Target::record) },
            { 0.0, cc (1, 87, 127), nothing },
            { 900.0, cc (1, 86, 0), switchOff (Target::record) } } },
        { "every channel is heard, each with edges of its own",
          { { 0.0, cc (1, 84, 127), toggle (Target::distortion) },
            { 10.0, cc (10, 84, 127), toggle (Target::distortion) },
            { 100.0, cc (16, 84, 0), nothing },
            { 150.0, cc (1, 84, 0), nothing },
            { 2000.0, cc (10, 84, 0), switchOff (Target::distortion) },
            { 2100.0, cc (16, 84, 127), toggle (Target::distortion) } } },
        { "program change N selects the preset at index N, on any channel",
          { { 0.0, juce::MidiMessage::programChange (1, 0), selectPreset (0) },
            { 0.0, juce::MidiMessage::programChange (5, 3), selectPreset (3) },
            { 0.0, juce::MidiMessage::programChange (16, 127), selectPreset (127) } } },
        { "other messages do nothing, nor disturb a switch's edges",
          { { 0.0, cc (1, 82, 127), toggle (Target::gate) },
            { 10.0, juce::MidiMessage::noteOn (1, 82, (juce::uint8) 100), nothing },
            { 20.0, juce::MidiMessage::noteOff (1, 82), nothing },
            { 30.0, juce::MidiMessage::pitchWheel (1, 0), nothing },
            { 40.0, juce::MidiMessage::aftertouchChange (1, 82, 0), nothing },
            { 50.0, juce::MidiMessage::channelPressureChange (1, 0), nothing },
            { 60.0, juce::MidiMessage::midiClock(), nothing },
            { 70.0, cc (1, 82, 0), nothing },
            { 1000.0, cc (1, 82, 127), toggle (Target::gate) } } },
    };
    return cases;
}

// The parameter is an index into sequenceCases().
class FootSwitchMapSequence : public ::testing::TestWithParam<size_t>
{
};
} // namespace

TEST_P (FootSwitchMapSequence, givesTheActionsOfItsTable)
{
    const auto& sequence = sequenceCases()[GetParam()];
    SCOPED_TRACE (sequence.name);
    // A new map for each sequence, so no switch is still down from another case.
    FootSwitchMap map;

    for (size_t i = 0; i < sequence.steps.size(); ++i)
    {
        const auto& step = sequence.steps[i];
        // Names the step in any failure below. The loop goes on after a mismatch, so read the
        // first failing step first: later ones may fail because of it.
        SCOPED_TRACE ("step " + std::to_string (i) + ": " + step.message.getDescription().toStdString() + " at "
                      + std::to_string (step.timeMs) + " ms");
        const auto action = map.handle (step.message, step.timeMs);
        EXPECT_TRUE (action == step.expected) << "got " << describe (action) << ", expected "
                                              << describe (step.expected);
    }
}

// Range leaves out its end, so the indices run from 0 to size - 1 and a new row in the table
// becomes a test by itself. GoogleTest accepts only letters, digits and underscores in names and
// needs them unique, hence the conversion of the case's prose.
INSTANTIATE_TEST_SUITE_P (Table, FootSwitchMapSequence, ::testing::Range ((size_t) 0, sequenceCases().size()),
                          [] (const auto& caseInfo) { return CaseNames::identifier (sequenceCases()[caseInfo.param].name); });

TEST (FootSwitchMap, resetForgetsThatASwitchIsDown)
{
    FootSwitchMap map;
    EXPECT_TRUE (map.handle (cc (1, 81, 127), 0.0) == toggle (Target::tuner));
    // The switch is already down, so a repeated 127 is no new press.
    EXPECT_TRUE (map.handle (cc (1, 81, 127), 10.0) == nothing);

    // After the reset the same 127 counts as a press again, though no release was ever seen.
    map.reset();
    EXPECT_TRUE (map.handle (cc (1, 81, 127), 20.0) == toggle (Target::tuner));
}
