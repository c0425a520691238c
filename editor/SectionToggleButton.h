#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace PanelWidgets
{
/** A section's on/off switch, drawn as a glowing lamp followed by its caption. */
class SectionToggleButton : public juce::ToggleButton
{
public:
    /** captionHeight scales the lamp and the caption: 15 for a section's switch, less for a small one. */
    SectionToggleButton (const juce::String& caption, juce::Colour accent, float captionHeight = 15.0f);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    const juce::Colour accentColour;
    const float captionHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionToggleButton)
};
} // namespace PanelWidgets
