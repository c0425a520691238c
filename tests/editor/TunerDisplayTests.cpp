/*
 * Paints a tuner display off screen for a table of frequencies and checks the picture against the
 * expected reading. Each row goes through paintTuner, which builds a new display, so no reading
 * depends on the one before. Arrows and lamp are checked by sampling single pixels, texts by
 * comparing whole strips with reference drawings made in the same font and rectangle. Two further
 * tests cover what the table cannot: that text leaves visible pixels, and that the display lets
 * mouse clicks through.
 */
#include "PaintTestHelpers.h"

#include "processor/NoteNames.h"
#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PaintTestHelpers;
using TunerDisplay = QuorleBassStripAudioProcessorEditor::TunerDisplay;

namespace
{
const juce::Colour green { 0xff45c95a };
const juce::Colour amber { 0xffe5a536 };
const juce::Colour unlit { 0xff454a51 };
const juce::Colour white { 0xfff0f1f2 };
// Shared by the lamp when the note is not in tune and by the hint when there is no pitch; arrows
// that are off use unlit instead.
const juce::Colour dim { 0xff686e76 };

// The sampled pixels and text rectangles below are laid out for this size, many as plain numbers,
// so a change here means working them out again.
constexpr int width = 150;
constexpr int height = 100;

struct TunerCase
{
    float frequencyHz;
    const char* note;
    bool isInTune;
    int leftArrowsLit;  // sharp: tune down
    int rightArrowsLit; // flat: tune up
    const char* hint;
    const char* cents; // the deviation written beside the note
};

// An octave is 1200 cents, so centsAbove (110, 1200) gives 220 Hz; negative cents give a lower
// frequency.
float centsAbove (float hz, float cents)
{
    return hz * std::pow (2.0f, cents / 1200.0f);
}

const TunerCase tunerCases[] = {
    { 0.0f, "--", false, 0, 0, "PLAY A NOTE", "" },
    { -10.0f, "--", false, 0, 0, "PLAY A NOTE", "" },
    { 110.0f, "A2", true, 0, 0, "IN TUNE", "0.0 ct" },
    { 41.2f, "E1", true, 0, 0, "IN TUNE", "-0.1 ct" },
    { 38.89f, "Eb1", true, 0, 0, "IN TUNE", "0.0 ct" },
    { 30.87f, "B0", true, 0, 0, "IN TUNE", "+0.1 ct" },
    { 116.54f, "Bb2", true, 0, 0, "IN TUNE", "0.0 ct" },
    { 103.83f, "Ab2", true, 0, 0, "IN TUNE", "+0.1 ct" },
    { 73.42f, "D2", true, 0, 0, "IN TUNE", "+0.1 ct" },
    { 138.59f, "C#3", true, 0, 0, "IN TUNE", "0.0 ct" },
    { centsAbove (110.0f, 4.99f), "A2", true, 0, 0, "IN TUNE", "+5.0 ct" },
    { centsAbove (110.0f, -4.99f), "A2", true, 0, 0, "IN TUNE", "-5.0 ct" },
    { centsAbove (110.0f, 5.01f), "A2", false, 1, 0, "TUNE DOWN", "+5.0 ct" },
    { 110.8f, "A2", false, 1, 0, "TUNE DOWN", "+12.5 ct" },
    { 111.0f, "A2", false, 2, 0, "TUNE DOWN", "+15.7 ct" },
    { 112.0f, "A2", false, 3, 0, "TUNE DOWN", "+31.2 ct" },
    { 109.3f, "A2", false, 0, 1, "TUNE UP", "-11.1 ct" },
    { 108.0f, "A2", false, 0, 3, "TUNE UP", "-31.8 ct" },
    { 107.0f, "A2", false, 0, 3, "TUNE UP", "-47.9 ct" },
    { centsAbove (138.59f, 12.5f), "C#3", false, 1, 0, "TUNE DOWN", "+12.5 ct" },
};

bool hasPitch (const TunerCase& c)
{
    return c.frequencyHz > 0.0f;
}

juce::Image paintTuner (float frequencyHz)
{
    TunerDisplay display;
    display.setBounds (30, 210, width, height);
    display.setFrequency (frequencyHz);
    return paintComponent (display);
}
} // namespace

TEST (TunerDisplay, arrowsLampAndColoursFollowTheDeviation)
{
    for (const auto& c : tunerCases)
    {
        // Three decimals keep the 4.99 and 5.01 cent rows apart, which differ by only about 0.001
        // Hz.
        SCOPED_TRACE (juce::String (c.frequencyHz, 3) + " Hz");
        const auto image = paintTuner (c.frequencyHz);

        // Left triangles point left with tips at x = 12, 27, 42; right ones at 138, 123, 108; all on y = 62.
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE ("arrow pair " + juce::String (i));
            // Pair 0 is the outermost, so arrows light from the edges inwards: 111.0 Hz expects
            // amber at x = 19 and 34 and unlit at 49. Pixel x mirrors to width - 1 - x, so 19
            // pairs with 130.
            EXPECT_EQ (hex (image.getPixelAt (19 + 15 * i, 61)), hex (i < c.leftArrowsLit ? amber : unlit));
            EXPECT_EQ (hex (image.getPixelAt (width - 20 - 15 * i, 61)), hex (i < c.rightArrowsLit ? amber : unlit));
            // Between the tip and the base, outside the triangle, nothing is drawn.
            EXPECT_EQ (image.getPixelAt (14 + 15 * i, 56).getAlpha(), 0);
        }

        EXPECT_EQ (hex (image.getPixelAt (74, 61)), hex (c.isInTune ? green : dim));
        EXPECT_EQ (hex (image.getPixelAt (75, 62)), hex (c.isInTune ? green : dim));
        EXPECT_EQ (image.getPixelAt (75, 55).getAlpha(), 0);
    }
}

TEST (TunerDisplay, noteAndHintTextsMatchTheReading)
{
    for (const auto& c : tunerCases)
    {
        SCOPED_TRACE (juce::String (c.frequencyHz, 3) + " Hz");
        const auto image = paintTuner (c.frequencyHz);

        // The note, and beside it the deviation in the hint's colour.
        const auto noteColour = c.isInTune ? green : white;
        // Note and deviation go into one reference because the compared strip, rows 14 to 43,
        // holds both.
        const auto note = referenceImage (width, height, {},
                                          [&] (juce::Graphics& g)
                                          {
                                              g.setColour (noteColour);
                                              g.setFont (boldFont (26.0f));
                                              g.drawText (c.note, juce::Rectangle<float> (0.0f, 14.0f, width, 30.0f),
                                                          juce::Justification::centred, true);
                                              // Without a pitch the cents text is empty, so amber
                                              // draws nothing there.
                                              g.setColour (c.isInTune ? green : amber);
                                              g.setFont (boldFont (11.0f));
                                              g.drawText (c.cents, juce::Rectangle<float> (102.0f, 22.0f, 46.0f, 16.0f),
                                                          juce::Justification::centredRight, true);
                                          });
        EXPECT_EQ (countDifferentPixels (image, note, { 0, 14, width, 30 }), 0);
        // The note, centred, ends before the deviation, right-aligned, begins.
        EXPECT_LT ((float) width * 0.5f + boldFont (26.0f).getStringWidthFloat (c.note) * 0.5f,
                   (float) width - 2.0f - boldFont (11.0f).getStringWidthFloat (c.cents));
        // The helpers give "0.0 ct" even without a pitch, so the display has to leave the
        // deviation out itself.
        EXPECT_EQ (TunerDisplay::formatCents (centsFromNearestNote (c.frequencyHz)),
                   juce::String (hasPitch (c) ? c.cents : "0.0 ct"));

        // The pitch is tested first because a row without one also has isInTune false and would
        // otherwise expect amber.
        const auto hintColour = ! hasPitch (c) ? dim : (c.isInTune ? green : amber);
        const auto hint = referenceText (width, height, {}, c.hint, hintColour, boldFont (9.0f),
                                         { 0.0f, 76.0f, (float) width, 16.0f });
        EXPECT_EQ (countDifferentPixels (image, hint, { 0, 76, width, 16 }), 0);

        const auto caption = referenceText (width, height, {}, "INPUT", juce::Colour (0xff777f89), boldFont (10.0f),
                                            { 0.0f, 0.0f, (float) width, 14.0f });
        EXPECT_EQ (countDifferentPixels (image, caption, { 0, 0, width, 14 }), 0);
    }
}

TEST (TunerDisplay, textsRenderWithAnInstalledTypeface)
{
    // Without a font on the machine JUCE draws nothing at all; every read-out would be blank.
    const auto image = paintTuner (110.0f);
    // A strip comparison also passes when both pictures are blank, so this counts drawn pixels
    // instead.
    EXPECT_GT (countPixels (image, { 0, 14, width, 30 }, green), 20);
    EXPECT_GT (countPixelsOtherThan (image, { 0, 76, width, 16 }, juce::Colours::transparentBlack), 20);
}

TEST (TunerDisplay, ignoresMouseClicks)
{
    TunerDisplay display;
    // Both start as true, so the test passes only if the call really sets them to false.
    bool allowsClicks = true, allowsClicksOnChildren = true;
    display.getInterceptsMouseClicks (allowsClicks, allowsClicksOnChildren);
    EXPECT_FALSE (allowsClicks);
    EXPECT_FALSE (allowsClicksOnChildren);
}
