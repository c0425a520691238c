/*
 * Checks how the panel's zoom follows key presses and stored percentages. The key table goes
 * through forKey, which gives the new percentage, or nothing for a key that is not a zoom key. The
 * second test covers fromStored and stepped, which both treat a percentage that is no level as
 * 100.
 */
#include "app/PanelZoom.h"

#include <gtest/gtest.h>

namespace
{
struct KeyCase
{
    const char* name;
    juce::KeyPress key;
    int fromPercent;
    // Empty means the key is not a zoom key. A value equal to fromPercent is different: the key
    // counts as zoom, but the level is already at its end.
    std::optional<int> expected;
};

// These are plain enum flags, so ctrl | shift is an int, which converts to the ModifierKeys that
// KeyPress takes.
const auto ctrl = juce::ModifierKeys::ctrlModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
const auto alt = juce::ModifierKeys::altModifier;
} // namespace

TEST (PanelZoom, keysStepThroughTheLevelsAndHoldAtTheEnds)
{
    // The last KeyPress argument is the typed character. It is 0 in most Ctrl rows, so those must
    // be recognised by key code and modifiers.
    const KeyCase cases[] = {
        { "CtrlEqualsGoesUp", juce::KeyPress ('=', ctrl, 0), 100, 125 },
        { "CtrlShiftPlusGoesUp", juce::KeyPress ('+', ctrl | shift, '+'), 150, 175 },
        { "CtrlKeypadPlusGoesUp", juce::KeyPress (juce::KeyPress::numberPadAdd, ctrl, 0), 175, 200 },
        { "CtrlPlusHoldsAtTheLargest", juce::KeyPress ('=', ctrl, 0), 200, 200 },
        { "CtrlMinusGoesDown", juce::KeyPress ('-', ctrl, 0), 125, 100 },
        { "CtrlKeypadMinusGoesDown", juce::KeyPress (juce::KeyPress::numberPadSubtract, ctrl, 0), 200, 175 },
        { "CtrlMinusHoldsAtTheSmallest", juce::KeyPress ('-', ctrl, 0), 100, 100 },
        { "CtrlZeroGoesBackTo100", juce::KeyPress ('0', ctrl, 0), 175, 100 },
        { "CtrlKeypadZeroGoesBackTo100", juce::KeyPress (juce::KeyPress::numberPad0, ctrl, 0), 150, 100 },
        // Not zoom keys: plain typing into a knob's box, Alt chords, other Ctrl keys.
        { "PlainPlusIsNotZoom", juce::KeyPress ('+', shift, '+'), 100, std::nullopt },
        { "PlainZeroIsNotZoom", juce::KeyPress ('0', {}, '0'), 150, std::nullopt },
        { "CtrlAltPlusIsNotZoom", juce::KeyPress ('=', ctrl | alt, 0), 100, std::nullopt },
        { "CtrlSIsNotZoom", juce::KeyPress ('s', ctrl, 0), 100, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PanelZoom::forKey (c.key, c.fromPercent), c.expected);
    }
}

TEST (PanelZoom, storedValuesOutsideTheLevelsReadAs100)
{
    for (const auto percent : PanelZoom::levelsPercent)
        EXPECT_EQ (PanelZoom::fromStored (percent), percent);

    // There is no rounding to the nearest level: 110 and 201 both read as 100.
    for (const auto percent : { 0, -125, 99, 110, 201, 400 })
    {
        SCOPED_TRACE (percent);
        EXPECT_EQ (PanelZoom::fromStored (percent), 100);
        // A step from a value that is no level starts from 100.
        EXPECT_EQ (PanelZoom::stepped (percent, 1), 125);
    }

    // Four steps up from 100 pass 125, 150 and 175 and reach 200; nine steps down from 200 run
    // past the lowest level and stop at 100.
    EXPECT_EQ (PanelZoom::stepped (100, 4), 200);
    EXPECT_EQ (PanelZoom::stepped (200, -9), 100);
    EXPECT_EQ (PanelZoom::describe (175), "175%");
}
