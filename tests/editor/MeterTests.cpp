/*
 * Paints the level and output meters on their own, without panel or processor, and checks single
 * pixels, runs of colour and text against positions worked out from the level. The helpers set
 * bounds and level on a fresh meter and return its image, so no state passes from one case to the
 * next. Levels given directly show at once; the gradual rise and fall belongs to the panel's tick.
 * The geometry constants repeat the meters' layout and must change with it.
 */
#include "PaintTestHelpers.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PaintTestHelpers;
using LevelMeter = QuorleBassStripAudioProcessorEditor::LevelMeter;
using OutputMeter = QuorleBassStripAudioProcessorEditor::OutputMeter;

namespace
{
// Background of a meter where no bar covers it.
const juce::Colour well { 0xff0b0d10 };
const juce::Colour green { 0xff45c95a };
const juce::Colour amber { 0xffffc247 };
const juce::Colour red { 0xffff5c5c };
const juce::Colour reductionRed { 0xffd34a43 };
const juce::Colour scaleGrey { 0xff777f89 };

// The panel's 42 x 225 meter: inner area (8, 24, 26, 175).
constexpr int meterWidth = 42;
// The bar's area spans rows 24 to 198. The title lies above it and the value text below, from row
// 205.
constexpr int meterHeight = 225;
constexpr float innerTop = 24.0f;
constexpr float innerHeight = 175.0f;
constexpr float innerBottom = innerTop + innerHeight;
// A column well inside the bar, which covers columns 8 to 33, so side edges do not affect the
// colours read there.
constexpr int barColumn = 20;

// The default threshold puts the marker on the floor of the scale, where it hides only the lowest
// part of the bar. Tests that look at the floor itself pass another threshold.
juce::Image paintLevelMeter (LevelMeter::Mode mode, float levelDb, float thresholdDb = -80.0f)
{
    LevelMeter meter (mode);
    meter.setBounds (0, 0, meterWidth, meterHeight);
    meter.setLevel (levelDb);
    meter.setThreshold (thresholdDb);
    return paintComponent (meter);
}

/** First and last rows of column x that have exactly the given colour, or -1. */
std::pair<int, int> rowsOfColour (const juce::Image& image, int x, juce::Colour colour)
{
    int first = -1, last = -1;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        if (image.getPixelAt (x, y) == colour)
        {
            if (first < 0)
                first = y;

            last = y;
        }
    }

    return { first, last };
}

// Mean of the three channels from 0 to 1, ignoring alpha. The background comes to about 0.05 and
// the red bar to 0.57, so limits set between those and 1 can pick out the marker.
float whiteness (juce::Colour colour)
{
    return (colour.getFloatRed() + colour.getFloatGreen() + colour.getFloatBlue()) / 3.0f;
}

// Searches both end rows too. The comparison is strict, so the topmost of equally bright rows
// wins, and a column of one colour returns fromY.
int whitestRow (const juce::Image& image, int x, int fromY, int toY)
{
    int best = fromY;

    for (int y = fromY; y <= toY; ++y)
        if (whiteness (image.getPixelAt (x, y)) > whiteness (image.getPixelAt (x, best)))
            best = y;

    return best;
}
} // namespace

TEST (LevelMeter, inputBarHeightAndColourFollowTheLevel)
{
    struct Case
    {
        float levelDb;
        juce::uint32 colour;
    };

    // The whole bar takes one colour, chosen by the level: green up to and including -12 dB, amber
    // up to and including -3 dB, red above. The 6 dB case checks that the height stops at 0 dB.
    const Case cases[] = {
        { 0.0f, 0xffff5c5c },   { 6.0f, 0xffff5c5c },   { -2.9f, 0xffff5c5c },  { -3.0f, 0xffffc247 },
        { -11.9f, 0xffffc247 }, { -12.0f, 0xff45c95a }, { -40.0f, 0xff45c95a }, { -70.0f, 0xff45c95a },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        const auto image = paintLevelMeter (LevelMeter::Mode::input, c.levelDb);

        const auto clamped = juce::jlimit (-80.0f, 0.0f, c.levelDb);
        // For -12 dB the top is 199 - 68 / 80 * 175 = 50.25. Row 50 is only partly covered and
        // therefore blended, so the first pure row is 51 and row 49 must still be background.
        const auto barTop = innerBottom - (clamped + 80.0f) / 80.0f * innerHeight;
        const auto [first, last] = rowsOfColour (image, barColumn, juce::Colour (c.colour));

        EXPECT_EQ (first, (int) std::ceil (barTop));
        // The threshold marker at -80 dB covers the bottom row of the bar.
        EXPECT_EQ (last, (int) innerBottom - 2);
        EXPECT_EQ (hex (image.getPixelAt (barColumn, (int) std::ceil (barTop) - 2)), hex (well));
    }
}

TEST (LevelMeter, inputBarIsEmptyAtOrBelowTheFloor)
{
    for (const auto levelDb : { -80.0f, -120.0f })
    {
        SCOPED_TRACE (levelDb);
        // The threshold of -40 dB moves the marker up to about row 111, away from row 190, which
        // is tested below for plain background.
        const auto image = paintLevelMeter (LevelMeter::Mode::input, levelDb, -40.0f);

        for (const auto colour : { green, amber, red })
            EXPECT_EQ (countPixels (image, { 8, 24, 26, 175 }, colour), 0);

        EXPECT_EQ (image.getPixelAt (barColumn, 190), well);
    }
}

TEST (LevelMeter, thresholdMarkerSitsOnTheThresholdAndOverTheBar)
{
    struct Case
    {
        float thresholdDb;
        float levelDb;
    };

    // The last two thresholds lie outside the scale and must be held at its ends, 199 for -100 dB
    // and 24 for 5 dB. The second case puts the marker over a full red bar.
    for (const auto c : { Case { -40.0f, -80.0f }, Case { -40.0f, 0.0f }, Case { -20.0f, -80.0f },
                          Case { -100.0f, -80.0f }, Case { 5.0f, -80.0f } })
    {
        SCOPED_TRACE ("threshold " + juce::String (c.thresholdDb) + ", level " + juce::String (c.levelDb));
        const auto image = paintLevelMeter (LevelMeter::Mode::input, c.levelDb, c.thresholdDb);

        const auto markerY = innerBottom - (juce::jlimit (-80.0f, 0.0f, c.thresholdDb) + 80.0f) / 80.0f * innerHeight;

        // In the well left of the bar (x = 6 to 8) and over the bar the marker is the whitest row.
        for (const auto x : { 7, barColumn, 35 })
        {
            SCOPED_TRACE (x);
            // Starts one row above the bar's area, because a marker at 0 dB is centred on its top
            // edge and can reach above it.
            const auto row = whitestRow (image, x, (int) innerTop - 1, (int) innerBottom);
            EXPECT_NEAR ((float) row, markerY, 1.0f);
            // The limit is above the red bar's own 0.57, so the bar alone cannot pass for the
            // marker.
            EXPECT_GT (whiteness (image.getPixelAt (x, row)), 0.65f);
        }

        // It stops at x = 36, two pixels beyond the inner area.
        EXPECT_LT (whiteness (image.getPixelAt (37, (int) markerY)), 0.3f);
    }
}

TEST (LevelMeter, gainReductionBarHangsFromTheTopOverAScale)
{
    struct Case
    {
        float reductionDb;
        float barBottom;
    };

    // The scale runs over 24 dB, so 12 dB of reduction fills half the height and 6 dB a quarter.
    // Negative values draw no bar and 30 dB stops at the bottom.
    for (const auto c :
         { Case { 0.0f, innerTop }, Case { -3.0f, innerTop }, Case { 12.0f, innerTop + innerHeight * 0.5f },
           Case { 6.0f, innerTop + innerHeight * 0.25f }, Case { 30.0f, innerBottom } })
    {
        SCOPED_TRACE (c.reductionDb);
        const auto image = paintLevelMeter (LevelMeter::Mode::gainReduction, c.reductionDb);
        const auto [first, last] = rowsOfColour (image, barColumn, reductionRed);

        if (c.barBottom <= innerTop)
        {
            EXPECT_EQ (first, -1);
        }
        else
        {
            EXPECT_EQ (first, (int) innerTop);
            // last is the final coloured row, so adding 1 gives the lower edge. The tolerance
            // allows for a blended edge and for a scale line lying on the end of the bar, as at 6
            // and 12 dB.
            EXPECT_NEAR ((float) last + 1.0f, c.barBottom, 1.0f);
        }

        // Scale lines at 6, 12 and 18 dB are drawn over the bar.
        for (const auto scaleDb : { 6.0f, 12.0f, 18.0f })
        {
            SCOPED_TRACE (scaleDb);
            const auto y = scaleDb / 24.0f * innerHeight + innerTop;
            const auto row = (int) std::floor (y);
            const auto pixel = image.getPixelAt (barColumn, row);
            // The lines fall at 67.75, 111.5 and 155.25, between rows, so the pixel mixes the grey
            // with what lies behind it. A tolerance of 40 still tells it from the bare bar, whose
            // red is 92 away, and from the background, 108 away.
            EXPECT_NEAR (pixel.getRed(), scaleGrey.getRed(), (y - (float) row) > 0.1f ? 40 : 0);
            EXPECT_NEAR (pixel.getGreen(), scaleGrey.getGreen(), (y - (float) row) > 0.1f ? 40 : 0);
        }
    }
}

TEST (LevelMeter, valueTextAndTitleNameTheModeAndLevel)
{
    struct Case
    {
        LevelMeter::Mode mode;
        float levelDb;
        const char* title;
        const char* value;
    };

    // The text keeps the level as given even where the bar has reached its limit: 30 dB of
    // reduction reads "30.0 dB".
    for (const auto c : { Case { LevelMeter::Mode::input, -80.0f, "IN", "-80.0 dB" },
                          Case { LevelMeter::Mode::input, -12.34f, "IN", "-12.3 dB" },
                          Case { LevelMeter::Mode::gainReduction, 30.0f, "GR", "30.0 dB" },
                          Case { LevelMeter::Mode::gainReduction, 0.0f, "GR", "0.0 dB" } })
    {
        SCOPED_TRACE (c.value);
        const auto image = paintLevelMeter (c.mode, c.levelDb);

        // The empty colour is transparent, so the comparison also requires the meter to paint
        // nothing but the letters in this area.
        const auto title = referenceText (meterWidth, meterHeight, {}, c.title, juce::Colour (0xffaeb4bc),
                                          boldFont (10.0f), { 0.0f, 0.0f, (float) meterWidth, 18.0f });
        EXPECT_EQ (countDifferentPixels (image, title, { 0, 0, meterWidth, 18 }), 0);

        const auto value = referenceText (meterWidth, meterHeight, {}, c.value, juce::Colour (0xffd9dde3),
                                          boldFont (9.5f), { 0.0f, 205.0f, (float) meterWidth, 20.0f });
        EXPECT_EQ (countDifferentPixels (image, value, { 0, 205, meterWidth, 20 }), 0);
    }
}

TEST (LevelMeter, tooSmallMeterPaintsWithoutFailing)
{
    for (const auto height : { 0, 10, 37, 38 })
    {
        SCOPED_TRACE (height);
        LevelMeter meter (LevelMeter::Mode::input);
        // The height is raised to at least 1, so the 0 case runs with one row.
        meter.setBounds (0, 0, 42, juce::jmax (height, 1));
        meter.setLevel (0.0f);
        const auto image = paintComponent (meter);
        // At 0 dB a bar would be red, so finding no red pixel shows that no bar is drawn when
        // there is no room for it.
        EXPECT_EQ (countPixels (image, image.getBounds(), red), 0);
    }
}

//==============================================================================
namespace
{
// The panel's 100 x 105 output meter: bar (5, 5, 20, 95), bottom at 100.
constexpr float outBarBottom = 100.0f;
// These rows cover -60 to 3 dB, 63 dB in all, unlike the level meter's 80.
constexpr float outBarHeight = 95.0f;

// Row coordinate of a level, held within the scale: 3 dB gives 5, 0 dB gives 9.52, and anything at
// or below -60 dB gives 100.
float outputY (float db)
{
    return outBarBottom - (juce::jlimit (-60.0f, 3.0f, db) + 60.0f) / 63.0f * outBarHeight;
}

juce::Image paintOutputMeter (float levelDb, bool clipped)
{
    OutputMeter meter;
    meter.setBounds (0, 0, 100, 105);
    meter.setLevel (levelDb, clipped);
    return paintComponent (meter);
}
} // namespace

TEST (OutputMeter, segmentsFillUpToTheLevelWithFixedBoundaries)
{
    struct Case
    {
        float levelDb;
        float atDb;
        juce::uint32 colour;
    };

    // Here the colour belongs to the position on the scale and not to the level: at -3 dB the bar
    // is green at -30 and amber at -4. The points at -5.8 and -4.3 dB fall on rows 18 and 16,
    // which pins the change from green to amber between them.
    const Case cases[] = {
        { -80.0f, -59.0f, 0xff0b0d10 }, { -80.0f, -30.0f, 0xff0b0d10 }, { -30.0f, -40.0f, 0xff45c95a },
        { -30.0f, -20.0f, 0xff0b0d10 }, { -3.0f, -30.0f, 0xff45c95a },  { -3.0f, -6.5f, 0xff45c95a },
        { -3.0f, -4.0f, 0xffffc247 },   { -3.0f, -5.8f, 0xff45c95a },   { -3.0f, -4.3f, 0xffffc247 },
        { -3.0f, -1.5f, 0xff0b0d10 },   { 6.0f, -30.0f, 0xff45c95a },   { 6.0f, -2.5f, 0xffffc247 },
        { 6.0f, 2.0f, 0xffff5c5c },     { 6.0f, 2.5f, 0xffff5c5c },     { 1.0f, 2.5f, 0xff0b0d10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("level " + juce::String (c.levelDb) + ", at " + juce::String (c.atDb));
        const auto image = paintOutputMeter (c.levelDb, false);
        EXPECT_EQ (hex (image.getPixelAt (15, (int) outputY (c.atDb))), hex (juce::Colour (c.colour)));
    }
}

TEST (OutputMeter, zeroDbLineSpansTheBarAndTheWell)
{
    // A level below the scale leaves the bar empty, so the white pixels can come only from the
    // line.
    const auto image = paintOutputMeter (-80.0f, false);
    const auto zeroY = outBarBottom - outBarHeight * 60.0f / 63.0f; // 9.52
    const auto row = (int) zeroY;

    // The bar covers columns 5 to 24, so the line must reach two pixels beyond it on each side.
    for (const auto x : { 3, 4, 15, 25, 26 })
    {
        SCOPED_TRACE (x);
        EXPECT_EQ (hex (image.getPixelAt (x, row)), hex (juce::Colours::white));
    }

    EXPECT_EQ (image.getPixelAt (15, row + 3), well);

    const auto label = referenceText (100, 105, {}, "0 dB", juce::Colours::white, juce::Font (10.0f),
                                      { 30.0f, 0.0f, 44.0f, 18.0f }, juce::Justification::centredLeft);
    EXPECT_EQ (countDifferentPixels (image, label, { 30, 0, 44, 18 }), 0);
}

TEST (OutputMeter, valueTextShowsClipInRedWhileClipped)
{
    struct Case
    {
        float levelDb;
        bool clipped;
        const char* text;
        juce::uint32 colour;
    };

    // The clip flag decides alone: "CLIP" replaces the number even at -80 dB, and without the flag
    // the number is shown in grey.
    for (const auto c : { Case { -12.34f, false, "-12.3 dB", 0xff777f89 }, Case { -12.34f, true, "CLIP", 0xffff5c5c },
                          Case { -80.0f, true, "CLIP", 0xffff5c5c }, Case { -80.0f, false, "-80.0 dB", 0xff777f89 } })
    {
        SCOPED_TRACE (c.text);
        const auto image = paintOutputMeter (c.levelDb, c.clipped);
        const auto value = referenceText (100, 105, {}, c.text, juce::Colour (c.colour), boldFont (10.0f),
                                          { 30.0f, 83.0f, 64.0f, 18.0f }, juce::Justification::centredLeft);
        // Makes sure that the reference really contains text; otherwise a blank reference would
        // match a meter that draws nothing.
        EXPECT_GT (countPixelsOtherThan (value, { 30, 83, 64, 18 }, juce::Colours::transparentBlack), 20);
        EXPECT_EQ (countDifferentPixels (image, value, { 30, 83, 64, 18 }), 0);
    }
}

TEST (OutputMeter, tooSmallMeterPaintsWithoutFailing)
{
    // The full-size meter has 10 rows outside its bar, so even the tallest height here leaves no
    // room for one. The level of 6 dB would otherwise fill the bar and show green.
    for (const auto height : { 1, 5, 9, 10 })
    {
        SCOPED_TRACE (height);
        OutputMeter meter;
        meter.setBounds (0, 0, 100, height);
        meter.setLevel (6.0f, true);
        const auto image = paintComponent (meter);
        EXPECT_EQ (countPixels (image, { 5, 0, 20, height }, green), 0);
    }
}
