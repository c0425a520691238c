/*
 * Paints a lamp-and-caption switch entirely from the toggle state and the mouse flags passed to
 * each repaint. Accent and caption height are fixed at construction, and the caption text lives in
 * the base button.
 */
#include "editor/SectionToggleButton.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

using SectionToggleButton = PanelWidgets::SectionToggleButton;

SectionToggleButton::SectionToggleButton (const juce::String& caption, juce::Colour accent, float captionHeightPixels)
    : juce::ToggleButton (caption),
      accentColour (accent),
      captionHeight (captionHeightPixels)
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SectionToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    const auto on = getToggleState();
    // A section's switch has a 9-pixel lamp and a 15-pixel caption; a small switch scales both.
    const auto scale = captionHeight / 15.0f;
    const auto lampSize = 9.0f * scale;
    // Centres the lamp vertically: at scale 1 in a 29-pixel-high button, (29 - 9) / 2 puts its top
    // at 10.
    const auto lampTop = ((float) getHeight() - lampSize) * 0.5f;
    const auto lampLeft = 5.0f * scale;
    const auto glow = 3.0f * scale;

    auto lampColour = on ? accentColour : Palette::unlitLamp;

    // Hover and press brighten only the lamp and its glow; the caption follows the state alone.
    if (shouldDrawButtonAsDown)
        lampColour = lampColour.brighter (0.25f);
    else if (shouldDrawButtonAsHighlighted)
        lampColour = lampColour.brighter (0.12f);

    // The translucent glow goes down first so that the opaque lamp covers its middle.
    g.setColour (lampColour.withAlpha (on ? 0.25f : 0.12f));
    g.fillEllipse (lampLeft - glow, lampTop - glow, lampSize + 2.0f * glow, lampSize + 2.0f * glow);

    g.setColour (lampColour);
    g.fillEllipse (lampLeft, lampTop, lampSize, lampSize);

    g.setColour (on ? Palette::brightText : Palette::dimText);
    g.setFont (boldFont (captionHeight));
    // At scale 1 the glow spans x = 2 to 17, so starting at 20 keeps the caption 3 pixels clear of
    // it.
    const auto captionLeft = 20.0f * scale;
    // A 100-pixel-wide button at scale 1 leaves 75 pixels; longer captions end in an ellipsis.
    g.drawText (getButtonText(),
                juce::Rectangle<float> (captionLeft, 0.0f, (float) getWidth() - captionLeft - 5.0f * scale,
                                        (float) getHeight()),
                juce::Justification::centred, true);
}
