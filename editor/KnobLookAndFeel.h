#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace PanelWidgets
{
/** The knobs' look: the look-and-feel's own rotary knob, except that a disabled knob still shows its
    value arc, so a switched-off section's settings stay visible. */
class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
} // namespace PanelWidgets
