#include "editor/LevelMeter.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

using LevelMeter = PanelWidgets::LevelMeter;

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

    const auto oldDb = levelDb;
    levelDb = db;

    // While a note plays the level moves every tick: only the rows between the bar's old and new ends
    // (with its rounded corners and their edges) and the value strip, when its text changed, are repainted.
    // A change of colour repaints the whole bar.
    const auto inner = innerArea();
    const auto sameColour = mode != Mode::input || barColour (oldDb) == barColour (db);
    if (sameColour)
    {
        const auto oldEnd = barEnd (oldDb, inner);
        const auto newEnd = barEnd (db, inner);
        if (oldEnd != newEnd)
            repaint (juce::Rectangle<float>::leftTopRightBottom (0.0f, juce::jmin (oldEnd, newEnd) - 3.0f,
                                                                 (float) getWidth(), juce::jmax (oldEnd, newEnd) + 3.0f)
                         .getSmallestIntegerContainer());
    }
    else
    {
        repaint (inner.expanded (3.0f).getSmallestIntegerContainer());
    }

    if (valueText (oldDb) != valueText (db))
        repaint (valueArea().getSmallestIntegerContainer());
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

juce::Rectangle<float> LevelMeter::wellArea() const
{
    // Title strip on top, value strip at the bottom, the well between them; every size is clamped so
    // that a meter smaller than its strips paints an empty well.
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto titleHeight = juce::jmin (height, 18.0f);
    const auto valueHeight = juce::jmin (height - titleHeight, 20.0f);
    return { 5.0f, titleHeight + 3.0f, juce::jmax (width - 10.0f, 0.0f),
             juce::jmax (height - titleHeight - valueHeight - 6.0f, 0.0f) };
}

juce::Rectangle<float> LevelMeter::innerArea() const
{
    const auto well = wellArea();
    return { 8.0f, well.getY() + 3.0f, juce::jmax (well.getWidth() - 6.0f, 0.0f),
             juce::jmax (well.getHeight() - 6.0f, 0.0f) };
}

juce::Rectangle<float> LevelMeter::valueArea() const
{
    const auto height = (float) getHeight();
    const auto valueHeight = juce::jmin (height - juce::jmin (height, 18.0f), 20.0f);
    return { 0.0f, height - valueHeight, (float) getWidth(), valueHeight };
}

float LevelMeter::barEnd (float db, juce::Rectangle<float> inner) const
{
    // Input mode: the bar's top, rising from the bottom; gain-reduction mode: its bottom, hanging from the top.
    if (mode == Mode::input)
        return inner.getBottom() - ((juce::jlimit (floorDb, 0.0f, db) - floorDb) / -floorDb) * inner.getHeight();

    return inner.getY() + juce::jmax (inner.getHeight() * juce::jlimit (0.0f, 1.0f, db / fullReductionDb), 0.0f);
}

juce::Colour LevelMeter::barColour (float db)
{
    return db > -3.0f ? Palette::red : db > -12.0f ? Palette::downtuneNote : Palette::green;
}

juce::String LevelMeter::valueText (float db)
{
    return juce::String (db, 1) + " dB";
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto titleHeight = juce::jmin ((float) getHeight(), 18.0f);
    const auto well = wellArea();
    const auto inner = innerArea();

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
        const auto barTop = barEnd (levelDb, inner);
        g.setColour (barColour (levelDb));
        g.fillRoundedRectangle (inner.getX(), barTop, inner.getWidth(), juce::jmax (inner.getBottom() - barTop, 0.0f),
                                2.0f);

        // The marker reaches two pixels beyond the bar on both sides.
        const auto markerY = barEnd (thresholdDb, inner);
        g.setColour (Palette::white.withAlpha (0.9f));
        g.drawLine (6.0f, markerY, inner.getWidth() + 10.0f, markerY, 1.5f);
    }
    else
    {
        const auto fraction = juce::jlimit (0.0f, 1.0f, levelDb / fullReductionDb);
        g.setColour (Palette::gainReduction);
        g.fillRoundedRectangle (inner.getX(), inner.getY(), inner.getWidth(),
                                juce::jmax (inner.getHeight() * fraction, 0.0f), 2.0f);

        g.setColour (Palette::caption);

        for (const auto scaleDb : { 6.0f, 12.0f, 18.0f })
        {
            const auto y = scaleDb / fullReductionDb * inner.getHeight() + inner.getY();
            g.drawLine (inner.getX(), y, inner.getRight(), y, 1.0f);
        }
    }

    g.setColour (Palette::knobCaption);
    g.setFont (9.5f);
    g.drawText (valueText (levelDb), valueArea(), juce::Justification::centred, true);
}
