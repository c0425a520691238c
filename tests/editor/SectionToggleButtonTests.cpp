/*
 * Paints a section's toggle button into an image in memory and checks single pixels of its lamp,
 * the glow around it and its caption. A table gives the colours expected for on and off, hover and
 * press; two more tests cover the lamp's position at different heights and the accent colour
 * passed to the button. The button is painted directly on a black ground, so no window or mouse is
 * needed and blended colours can be calculated.
 */
#include "PaintTestHelpers.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <gtest/gtest.h>

using namespace PaintTestHelpers;
using SectionToggleButton = QuorleBassStripAudioProcessorEditor::SectionToggleButton;

namespace
{
const juce::Colour amberAccent { 0xffe5a536 };

struct LampCase
{
    const char* name;
    bool isOn;
    bool isHighlighted;
    bool isDown;
    juce::uint32 lamp;
    // Out of 255. Over black a channel becomes lamp * alpha / 255: red 0xe5 at 64 gives 229 * 64 /
    // 255 = 57.
    juce::uint8 glowAlpha;
    juce::uint32 caption;
};

// Glow alpha and caption depend on the on state alone. The lamp brightens from idle to hovered to
// pressed, and the last row shows that a press counts the same without hover.
const LampCase lampCases[] = {
    { "off idle", false, false, false, 0xff454a51, 31, 0xff686e76 },
    { "off hovered", false, true, false, 0xff585d63, 31, 0xff686e76 },
    { "off pressed", false, true, true, 0xff6a6e73, 31, 0xff686e76 },
    { "on idle", true, false, false, 0xffe5a536, 64, 0xfff0f1f2 },
    { "on hovered", true, true, false, 0xffe7ae4b, 64, 0xfff0f1f2 },
    { "on pressed", true, true, true, 0xffeab75e, 64, 0xfff0f1f2 },
    { "on pressed, not hovered", true, false, true, 0xffeab75e, 64, 0xfff0f1f2 },
};

juce::Image paintButton (SectionToggleButton& button, bool isHighlighted, bool isDown)
{
    // The software image type selects JUCE's own renderer, which keeps exact pixel comparisons
    // independent of the platform's graphics.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    button.paintButton (g, isHighlighted, isDown);
    return image;
}
} // namespace

TEST (SectionToggleButton, lampGlowAndCaptionFollowStateHoverAndPress)
{
    for (const auto& c : lampCases)
    {
        SCOPED_TRACE (c.name);

        SectionToggleButton button ("COMPRESSOR", amberAccent);
        button.setBounds (0, 0, 185, 28);
        button.setToggleState (c.isOn, juce::dontSendNotification);

        const auto image = paintButton (button, c.isHighlighted, c.isDown);

        // The lamp's centre pixel is opaque lamp colour.
        EXPECT_EQ (hex (image.getPixelAt (9, 14)), hex (juce::Colour (c.lamp)));

        // Left of the lamp only the glow covers the pixel: lamp colour at the glow's alpha over black.
        const auto glow = image.getPixelAt (3, 14);
        const auto lamp = juce::Colour (c.lamp);
        // One step of tolerance allows for rounding in the blend.
        EXPECT_NEAR (glow.getRed(), lamp.getRed() * c.glowAlpha / 255, 1);
        EXPECT_NEAR (glow.getGreen(), lamp.getGreen() * c.glowAlpha / 255, 1);
        EXPECT_NEAR (glow.getBlue(), lamp.getBlue() * c.glowAlpha / 255, 1);

        // Hover and press never change the caption.
        const auto reference = referenceText (185, 28, juce::Colours::black, "COMPRESSOR", juce::Colour (c.caption),
                                              boldFont (15.0f), { 20.0f, 0.0f, 160.0f, 28.0f });
        // Guards the comparison below: if the reference had no visible text, two empty areas would
        // match and prove nothing.
        EXPECT_GT (countPixelsOtherThan (reference, { 20, 0, 165, 28 }, juce::Colours::black), 50);
        EXPECT_EQ (countDifferentPixels (image, reference, { 18, 0, 167, 28 }), 0);
    }
}

TEST (SectionToggleButton, lampIsVerticallyCentredAtEveryHeight)
{
    struct Case
    {
        int height;
        int firstFullRow;
        int lastFullRow;
    };

    // The lamp is the ellipse (5, (h - 9) / 2, 9, 9): a 28 high button spans 9.5 to 18.5, a 30 high one 10.5 to 19.5.
    for (const auto c : { Case { 28, 10, 17 }, Case { 30, 11, 18 } })
    {
        SCOPED_TRACE (c.height);

        SectionToggleButton button ("TUNER", amberAccent);
        button.setBounds (0, 0, 110, c.height);
        button.setToggleState (true, juce::dontSendNotification);
        const auto image = paintButton (button, false, false);

        int first = -1, last = -1;

        for (int y = 0; y < c.height; ++y)
        {
            // Equality holds for fully covered pixels; edge pixels are blended with black. At
            // height 28 the lamp starts at 9.5, so row 9 is half covered and row 10 is the first
            // full one; it ends at 18.5, which makes row 17 the last.
            if (image.getPixelAt (9, y) == amberAccent)
            {
                if (first < 0)
                    first = y;

                last = y;
            }
        }

        // If no pixel matched, both values are still -1 and these checks fail.
        EXPECT_EQ (first, c.firstFullRow);
        EXPECT_EQ (last, c.lastFullRow);
        // The lamp is 9 wide from x = 5: columns 5 and 13 are partly covered, 6 to 12 fully.
        EXPECT_NE (image.getPixelAt (5, (first + last) / 2), amberAccent);
        EXPECT_EQ (image.getPixelAt (6, (first + last) / 2), amberAccent);
        EXPECT_EQ (image.getPixelAt (12, (first + last) / 2), amberAccent);
        EXPECT_NE (image.getPixelAt (13, (first + last) / 2), amberAccent);
    }
}

TEST (SectionToggleButton, lampOfASwitchedOnSectionTakesItsOwnAccent)
{
    // An accent other than the amber of the tests above, so a lamp colour fixed in the button
    // would be noticed.
    SectionToggleButton button ("DISTORTION", juce::Colour (0xffd26b4f));
    button.setBounds (0, 0, 190, 28);
    button.setToggleState (true, juce::dontSendNotification);

    const auto image = paintButton (button, false, false);
    EXPECT_EQ (hex (image.getPixelAt (9, 14)), hex (juce::Colour (0xffd26b4f)));
    // The glow follows the accent too: 210 * 64 / 255 gives 52 for red.
    EXPECT_NEAR (image.getPixelAt (3, 14).getRed(), 0xd2 * 64 / 255, 1);
}
