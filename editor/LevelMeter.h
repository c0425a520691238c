#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace PanelWidgets
{
/** A vertical bar meter: a level from -80 to 0 dB with a threshold marker, or a gain reduction
    from 0 to 24 dB hanging from the top. */
class LevelMeter : public juce::Component
{
public:
    enum class Mode : int32_t
    {
        input = 0,
        gainReduction = 1
    };

    explicit LevelMeter (Mode);

    /** Sets the level (input mode) or the gain reduction (gain-reduction mode) in dB; repaints when it changed. */
    void setLevel (float db);
    /** Sets the threshold marker in dB (input mode); repaints when it changed. */
    void setThreshold (float db);

    void paint (juce::Graphics&) override;

private:
    juce::Rectangle<float> wellArea() const;
    juce::Rectangle<float> innerArea() const;
    juce::Rectangle<float> valueArea() const;
    /** Where the bar for db ends inside inner: its top in input mode, its bottom in gain-reduction mode. */
    float barEnd (float db, juce::Rectangle<float> inner) const;
    static juce::Colour barColour (float db);
    static juce::String valueText (float db);

    const Mode mode;
    float levelDb = -80.0f;
    float thresholdDb = -80.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace PanelWidgets
