#include "editor/OutputMeter.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

using OutputMeter = PanelWidgets::OutputMeter;

namespace
{
constexpr float bottomDb = -60.0f;
// The scale reaches above 0 dB so that overs have a segment of their own; it spans 63 dB in all.
constexpr float topDb = 3.0f;
} // namespace

OutputMeter::OutputMeter()
{
    setTooltip ("Click to reset");
}

void OutputMeter::mouseUp (const juce::MouseEvent& event)
{
    // A release that ends a drag does not count as a click, and the callback may be left unset.
    if (event.mouseWasClicked() && onClick != nullptr)
        onClick();
}

void OutputMeter::setLevel (float db, bool isClipped)
{
    // An unchanged value keeps the picture, so it is not repainted.
    if (db == levelDb && isClipped == clipped)
        return;

    const auto oldLevelY = levelY (levelDb);
    const auto oldText = valueText();
    levelDb = db;
    clipped = isClipped;

    // Only the rows between the bar's old and new tops (with their antialiased edges) and the value, when its
    // text changed, are repainted.
    const auto newLevelY = levelY (levelDb);
    if (newLevelY != oldLevelY)
        repaint (juce::Rectangle<float>::leftTopRightBottom (0.0f, juce::jmin (oldLevelY, newLevelY) - 2.0f, 30.0f,
                                                             juce::jmax (oldLevelY, newLevelY) + 2.0f)
                     .getSmallestIntegerContainer());

    if (valueText() != oldText)
        repaint (valueArea().getSmallestIntegerContainer());
}

float OutputMeter::levelY (float db) const
{
    const auto barHeight = (float) juce::jmax (getHeight() - 10, 0);
    const auto barBottom = 5.0f + barHeight;
    return barBottom - ((juce::jlimit (bottomDb, topDb, db) - bottomDb) / (topDb - bottomDb)) * barHeight;
}

juce::Rectangle<float> OutputMeter::valueArea() const
{
    return { 30.0f, (float) (juce::jmax (getHeight() - 4, 0) - 18), 64.0f, 18.0f };
}

juce::String OutputMeter::valueText() const
{
    return clipped ? juce::String ("CLIP") : juce::String (levelDb, 1) + " dB";
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto wellHeight = juce::jmax (getHeight() - 4, 0);
    const auto barHeight = (float) juce::jmax (wellHeight - 6, 0);
    const auto barBottom = 5.0f + barHeight;

    g.setColour (Palette::meterWell);
    g.fillRoundedRectangle (2.0f, 2.0f, 26.0f, (float) wellHeight, 3.0f);
    g.setColour (Palette::litFrameOutline);
    g.drawRoundedRectangle (2.0f, 2.0f, 26.0f, (float) wellHeight, 3.0f, 1.0f);

    const auto barTop = levelY (levelDb);

    // Fixed segment boundaries at -5 and 0 dB; each segment is filled up to the level.
    const auto fillSegment = [&] (float fromDb, float toDb, juce::Colour colour)
    {
        const auto top = juce::jmax (barTop, levelY (toDb));
        const auto bottom = levelY (fromDb);

        if (bottom > top)
        {
            g.setColour (colour);
            g.fillRect (5.0f, top, 20.0f, bottom - top);
        }
    };

    fillSegment (-60.0f, -5.0f, Palette::green);
    fillSegment (-5.0f, 0.0f, Palette::downtuneNote);
    fillSegment (0.0f, 3.0f, Palette::red);

    const auto zeroY = barBottom - barHeight * 60.0f / 63.0f;
    g.setColour (Palette::white);
    g.drawLine (3.0f, zeroY, 27.0f, zeroY, 1.5f);

    // The meter sets no font before this label, so it keeps the context's plain default style.
    g.setFont (10.0f);
    g.drawText ("0 dB", juce::Rectangle<float> (30.0f, (float) ((int) zeroY - 9), 44.0f, 18.0f),
                juce::Justification::centredLeft, true);

    g.setColour (clipped ? Palette::red : Palette::caption);
    g.setFont (boldFont (10.0f));
    g.drawText (valueText(), valueArea(), juce::Justification::centredLeft, true);
}
