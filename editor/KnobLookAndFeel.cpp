/*
 * Draws a rotary knob in three layers, each over the one before and all centred on one circle: the
 * full track, the arc up to the current value, and the thumb at its end.
 */
#include "editor/KnobLookAndFeel.h"

#include <cmath>

using KnobLookAndFeel = PanelWidgets::KnobLookAndFeel;

void KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
{
    // The geometry of LookAndFeel_V4's knob, so an enabled knob looks exactly as before; only the value arc
    // no longer depends on the knob being enabled (the section's dimming says that it is off).
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto toAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // Small knobs get a thinner line: radius 40 gives 8, radius 10 gives 5.
    const auto lineWidth = juce::jmin (8.0f, radius * 0.5f);
    // A stroke spreads half its width to each side, so this keeps its outer edge at radius: 40 - 4
    // = 36.
    const auto arcRadius = radius - lineWidth * 0.5f;
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundArc;
    backgroundArc.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius, 0.0f, rotaryStartAngle,
                                 rotaryEndAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (backgroundArc, stroke);

    juce::Path valueArc;
    valueArc.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius, 0.0f, rotaryStartAngle,
                            toAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    g.strokePath (valueArc, stroke);

    // The thumb reaches half a line width past radius, at most 4 pixels, which the 10-pixel margin
    // absorbs.
    const auto thumbWidth = lineWidth * 2.0f;
    // Arc angles run clockwise from 12 o'clock, cos and sin from 3 o'clock, hence the quarter turn
    // back: angle 0 gives (0, -1), the top.
    const juce::Point<float> thumbPoint (
        bounds.getCentreX() + arcRadius * std::cos (toAngle - juce::MathConstants<float>::halfPi),
        bounds.getCentreY() + arcRadius * std::sin (toAngle - juce::MathConstants<float>::halfPi));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (thumbPoint));
}
