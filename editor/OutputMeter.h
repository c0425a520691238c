#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace PanelWidgets
{
/** The output meter from -60 to +3 dB in three segments, with a 0 dB mark and the clip indicator.
    A click on it calls onClick (the editor resets the clip indicator). */
class OutputMeter : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    OutputMeter();

    /** Sets the output level in dB and whether "CLIP" shows; repaints when either changed. */
    void setLevel (float db, bool isClipped);

    /** Called on the message thread by a click on the meter. */
    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    /** Where the bar's top is for a level of db. */
    float levelY (float db) const;
    juce::Rectangle<float> valueArea() const;
    juce::String valueText() const;

    float levelDb = -80.0f;
    bool clipped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
} // namespace PanelWidgets
