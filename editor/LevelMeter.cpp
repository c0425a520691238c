/*
 * Paints a vertical meter that works in one of two modes fixed at construction: an input level
 * rising from the bottom with a threshold marker, or a gain reduction growing down from the top.
 * The setters only store a value and request a repaint when it has changed; all geometry is worked
 * out afresh in paint. Both modes share the well, the title strip and the printed value, and one
 * stored level whose meaning depends on the mode.
 */
#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include "editor/Fonts.h"

using LevelMeter = QuorleBassStripAudioProcessorEditor::LevelMeter;

namespace
{
// The input bar is empty at this level and full at 0 dB.
constexpr float floorDb = -80.0f;
// The reduction bar fills the well at this much; larger values are clamped.
constexpr float fullReductionDb = 24.0f;
} // namespace

LevelMeter::LevelMeter (Mode meterMode)
    : mode (meterMode)
{
    // Clicks on the meter go to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
}

void LevelMeter::setLevel (float db)
{
    // An unchanged value keeps the picture, so it is not repainted.
    if (db == levelDb)
        return;

    levelDb = db;
    repaint();
}

// The marker is drawn in input mode alone; in the other mode a new threshold changes nothing
// visible.
void LevelMeter::setThreshold (float db)
{
    if (db == thresholdDb)
        return;

    thresholdDb = db;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    // Title strip on top, value strip at the bottom, the well between them; every size is clamped so
    // that a meter smaller than its strips paints an empty well.
    const auto titleHeight = juce::jmin (height, 18.0f);
    // The title takes its share of the height first and the value strip gets what is left. At a
    // height of 200 they are 18 and 20, leaving a well of 156 and an inner area of 150.
    const auto valueHeight = juce::jmin (height - titleHeight, 20.0f);
    const juce::Rectangle<float> well (5.0f, titleHeight + 3.0f, juce::jmax (width - 10.0f, 0.0f),
                                       juce::jmax (height - titleHeight - valueHeight - 6.0f, 0.0f));
    const juce::Rectangle<float> inner (8.0f, titleHeight + 6.0f, juce::jmax (well.getWidth() - 6.0f, 0.0f),
                                        juce::jmax (well.getHeight() - 6.0f, 0.0f));

    const auto isInputMode = mode == Mode::input;

    g.setColour (Palette::secondaryText);
    g.setFont (boldFont (10.0f));
    g.drawText (isInputMode ? "IN" : "GR", juce::Rectangle<float> (0.0f, 0.0f, width, titleHeight),
                juce::Justification::centred, true);

    g.setColour (Palette::meterWell);
    g.fillRoundedRectangle (well, 3.0f);
    g.setColour (Palette::levelMeterOutline);
    g.drawRoundedRectangle (well, 3.0f, 1.0f);

    if (isInputMode)
    {
        // Maps decibels linearly to a y coordinate, clamped to the inner area. For example -20 dB
        // gives (-20 + 80) / 80 = 0.75, three quarters of the way up.
        const auto toY = [inner] (float db)
        { return inner.getBottom() - ((juce::jlimit (floorDb, 0.0f, db) - floorDb) / -floorDb) * inner.getHeight(); };

        const auto barTop = toY (levelDb);
        // The comparisons are strict, so exactly -3 dB still takes the middle colour and exactly
        // -12 dB is still green.
        const auto barColour = levelDb > -3.0f  ? Palette::red
                             : levelDb > -12.0f ? Palette::downtuneNote
                                                : Palette::green;
        g.setColour (barColour);
        g.fillRoundedRectangle (inner.getX(), barTop, inner.getWidth(), juce::jmax (inner.getBottom() - barTop, 0.0f),
                                2.0f);

        // The marker reaches two pixels beyond the bar on both sides.
        const auto markerY = toY (thresholdDb);
        g.setColour (Palette::white.withAlpha (0.9f));
        g.drawLine (6.0f, markerY, inner.getWidth() + 10.0f, markerY, 1.5f);
    }
    else
    {
        // Reduction is expected as a positive number of decibels: 6 dB fills a quarter of the
        // height, and a negative value leaves the bar empty.
        const auto fraction = juce::jlimit (0.0f, 1.0f, levelDb / fullReductionDb);
        g.setColour (Palette::gainReduction);
        g.fillRoundedRectangle (inner.getX(), inner.getY(), inner.getWidth(),
                                juce::jmax (inner.getHeight() * fraction, 0.0f), 2.0f);

        g.setColour (Palette::caption);

        // Drawn after the bar so the lines stay visible across it, at a quarter, half and three
        // quarters of the height.
        for (const auto scaleDb : { 6.0f, 12.0f, 18.0f })
        {
            const auto y = scaleDb / fullReductionDb * inner.getHeight() + inner.getY();
            g.drawLine (inner.getX(), y, inner.getRight(), y, 1.0f);
        }
    }

    g.setColour (Palette::knobCaption);
    g.setFont (9.5f);
    // The number is not clamped like the bar: -95 dB prints as it is above an empty well.
    g.drawText (juce::String (levelDb, 1) + " dB",
                juce::Rectangle<float> (0.0f, height - valueHeight, width, valueHeight), juce::Justification::centred,
                true);
}
