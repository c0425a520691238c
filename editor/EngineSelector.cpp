/*
 * Draws a row of choices from one table and turns clicks into changes of the engine parameter. The
 * table fixes the panel order, while the rest of the code passes stored parameter indices, so
 * layout, hit testing and painting all go through the same bounds lookup. A click only writes the
 * parameter; the attachment's callback then updates the chosen index and repaints, as it does when
 * the value changes elsewhere. Hover and press are kept as separate indices, with -1 for none, and
 * affect only the drawing and the click test.
 */
#include "editor/EngineSelector.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "processor/StripParameters.h"

#include <iterator>
#include <utility>

using EngineSelector = PanelWidgets::EngineSelector;

namespace
{
struct ChoiceText
{
    // The value stored in the parameter, which need not match the entry's place in the table.
    int engineIndex;
    const char* caption;
    const char* tooltip;
};

// In panel order, left to right, from the shortest delay to the longest.
constexpr ChoiceText choiceTexts[] {
    { StripParameters::engineLive, "LIVE",
      "LIVE: for playing; every note lowered in the time domain, a few milliseconds late" },
    { StripParameters::engineSpectral, "SPECTRAL",
      "SPECTRAL: the fixed spectral sound, 21 ms late (1024 samples at 48 kHz)" },
    { StripParameters::engineStudio, "STUDIO",
      "STUDIO: for re-amping and mixing, where a host compensates its 85 ms (4096 samples at 48 kHz)" },
};

constexpr int numChoices = (int) std::size (choiceTexts);

const ChoiceText& textFor (int engineIndex)
{
    for (const auto& text : choiceTexts)
        if (text.engineIndex == engineIndex)
            return text;

    // An index without an entry gets the first choice's text, so the returned reference is always
    // valid.
    return choiceTexts[0];
}
} // namespace

EngineSelector::EngineSelector (juce::RangedAudioParameter& engineParameter)
    : attachment (
        engineParameter,
        [this] (float engineIndex)
        {
            chosenEngine = juce::roundToInt (engineIndex);
            repaint();
        },
        nullptr)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The attachment does not report the current value by itself; this runs the callback once,
    // after the member initialisers, so the stored choice replaces the default 0.
    attachment.sendInitialUpdate();
}

// At a width of 200 the outer segments get 66 pixels each and the middle one 68, so no gap is
// left. An unknown index gives an empty rectangle, which contains no point.
juce::Rectangle<int> EngineSelector::choiceBounds (int engineIndex) const
{
    // Three equal segments across the width; the middle one takes what does not divide.
    const auto width = getWidth() / numChoices;
    for (int place = 0; place < numChoices; ++place)
        if (choiceTexts[place].engineIndex == engineIndex)
            return place == 0              ? juce::Rectangle<int> (0, 0, width, getHeight())
                 : place == numChoices - 1 ? juce::Rectangle<int> (getWidth() - width, 0, width, getHeight())
                                           : juce::Rectangle<int> (width, 0, getWidth() - 2 * width, getHeight());

    return {};
}

juce::String EngineSelector::captionFor (int engineIndex)
{
    return textFor (engineIndex).caption;
}

juce::String EngineSelector::tooltipFor (int engineIndex)
{
    return textFor (engineIndex).tooltip;
}

int EngineSelector::engineAt (juce::Point<int> position) const
{
    for (const auto& text : choiceTexts)
        if (choiceBounds (text.engineIndex).contains (position))
            return text.engineIndex;

    return -1;
}

juce::String EngineSelector::getTooltip()
{
    // The pointer is looked up afresh rather than taken from the hovered index, so the text fits
    // where the mouse is at the time of the call.
    const auto engine = engineAt (getMouseXYRelative());
    return engine < 0 ? juce::String() : tooltipFor (engine);
}

void EngineSelector::paint (juce::Graphics& g)
{
    for (const auto& text : choiceTexts)
    {
        const auto on = text.engineIndex == chosenEngine;
        const auto area = choiceBounds (text.engineIndex).toFloat().reduced (1.0f, 0.5f);

        // Hover and press brighten the choice under the pointer, as they do a button.
        auto fill = on ? Palette::accent : Palette::unlitFrameFill;
        // Press is tested first because the pressed choice is usually hovered as well, and the
        // stronger brightening should win.
        if (text.engineIndex == pressedEngine)
            fill = fill.brighter (0.25f);
        else if (text.engineIndex == hoveredEngine)
            fill = fill.brighter (0.12f);

        g.setColour (fill);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (on ? Palette::accent : Palette::litFrameOutline);
        g.drawRoundedRectangle (area, 3.0f, 1.0f);

        g.setColour (on ? Palette::panelBackground : Palette::knobCaption);
        g.setFont (boldFont (9.0f));
        g.drawText (text.caption, area, juce::Justification::centred, true);
    }
}

void EngineSelector::setHovered (int engineIndex)
{
    if (engineIndex != hoveredEngine)
    {
        hoveredEngine = engineIndex;
        repaint();
    }
}

void EngineSelector::mouseMove (const juce::MouseEvent& e)
{
    setHovered (engineAt (e.getPosition()));
}

void EngineSelector::mouseExit (const juce::MouseEvent&)
{
    setHovered (-1);
}

void EngineSelector::mouseDown (const juce::MouseEvent& e)
{
    // Dimmed with the downtune, it takes no clicks.
    if (! isEnabled())
        return;

    pressedEngine = engineAt (e.getPosition());
    repaint();
}

void EngineSelector::mouseUp (const juce::MouseEvent& e)
{
    // A click picks the choice it was pressed and let go on, as a button's does.
    const auto pressed = std::exchange (pressedEngine, -1);
    repaint();

    if (isEnabled() && pressed >= 0 && pressed == engineAt (e.getPosition()))
        attachment.setValueAsCompleteGesture ((float) pressed);
}
