/*
 * Checks the map between MIDI controller numbers and control ids, through its text form of
 * comma-separated number=control pairs and through direct binding and lookup. The table test
 * parses a text, writes the map out and parses that again. The second test is one sequence, in
 * which each expectation depends on the bindings left by the steps before it.
 */
#include "app/MidiLearnMap.h"

#include <gtest/gtest.h>

namespace
{
bool isKnown (const juce::String& id)
{
    // fromString drops pairs whose control this rejects, as with noSuchControl. The comparison is
    // case-sensitive.
    return juce::StringArray { "drive", "mix", "gateOn", "record" }.contains (id);
}
} // namespace

TEST (MidiLearnMap, readsWhatItWritesAndSkipsWhatItCannotUse)
{
    struct Case
    {
        const char* text;
        const char* kept;
    };
    // The kept text is in rising controller order, whatever the order of the input.
    const Case cases[] {
        { "", "" },
        { "7=drive", "7=drive" },
        { "82=mix,7=drive,0=gateOn,119=record", "0=gateOn,7=drive,82=mix,119=record" },
        { " 7 = drive , 11=mix ", "7=drive,11=mix" },
        // Controllers beyond 119 (channel mode messages), negative, not numbers, or missing.
        { "120=drive,127=mix,-1=gateOn,x=record,7x=drive,=mix,0007=drive", "" },
        { "7=,=,7,,,drive", "" },
        { "7=noSuchControl,8=drive", "8=drive" },
        // A later pair wins, for the controller and for the control.
        { "7=drive,7=mix", "7=mix" },
        { "7=drive,8=drive", "8=drive" },
        { "7=drive,8=mix,8=gateOn", "7=drive,8=gateOn" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto map = MidiLearnMap::fromString (c.text, isKnown);
        EXPECT_EQ (map.toString(), juce::String (c.kept));
        EXPECT_EQ (map.isEmpty(), juce::String (c.kept).isEmpty());
        // What toString writes must parse back to an equal map, also for rows where pairs were
        // dropped or reordered.
        EXPECT_TRUE (MidiLearnMap::fromString (map.toString(), isKnown) == map);
    }
}

TEST (MidiLearnMap, aControllerDrivesOneControlAndAControlHasOneController)
{
    MidiLearnMap map;
    map.bind (7, "drive");
    map.bind (8, "mix");
    EXPECT_EQ (map.findControl (7), "drive");
    EXPECT_EQ (map.findController ("mix"), 8);

    // Moving drive to 9 must free 7, or two controllers would drive one control.
    map.bind (9, "drive");
    EXPECT_EQ (map.findControl (7), juce::String());
    EXPECT_EQ (map.findController ("drive"), 9);

    // Controller 8 held mix, which is now left with no controller, so the map is 8=gateOn and
    // 9=drive.
    map.bind (8, "gateOn");
    EXPECT_EQ (map.findController ("mix"), -1);
    EXPECT_EQ (map.toString(), "8=gateOn,9=drive");

    EXPECT_TRUE (map.forget ("drive"));
    EXPECT_FALSE (map.forget ("drive"));
    EXPECT_FALSE (map.forget (""));
    EXPECT_EQ (map.findController (""), -1);
    EXPECT_EQ (map.findControl (-1), juce::String());
    EXPECT_EQ (map.findControl (MidiLearnMap::numControllers), juce::String());
    EXPECT_EQ (map.toString(), "8=gateOn");
}
