#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include "editor/Fonts.h"

using SectionToggleButton = QuorleBassStripAudioProcessorEditor::SectionToggleButton;

SectionToggleButton::SectionToggleButton (const juce::String& caption, juce::Colour accent)
    : juce::ToggleButton (caption),
      accentColour (accent)
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SectionToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    const auto on = getToggleState();
    const auto lampTop = (float) (getHeight() - 9) * 0.5f;

    auto lampColour = on ? accentColour : Palette::unlitLamp;

    // Hover and press brighten only the lamp and its glow; the caption follows the state alone.
    if (shouldDrawButtonAsDown)
        lampColour = lampColour.brighter (0.25f);
    else if (shouldDrawButtonAsHighlighted)
        lampColour = lampColour.brighter (0.12f);

    g.setColour (lampColour.withAlpha (on ? 0.25f : 0.12f));
    g.fillEllipse (2.0f, lampTop - 3.0f, 15.0f, 15.0f);

    g.setColour (lampColour);
    g.fillEllipse (5.0f, lampTop, 9.0f, 9.0f);

    g.setColour (on ? Palette::brightText : Palette::dimText);
    g.setFont (boldFont (15.0f));
    g.drawText (getButtonText(), juce::Rectangle<float> (20.0f, 0.0f, (float) getWidth() - 25.0f, (float) getHeight()),
                juce::Justification::centred, true);
}
