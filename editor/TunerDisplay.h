#pragma once

#include "pitchshift/Tuning.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace PanelWidgets
{
/** The tuner read-out: nearest note, arrows towards the right pitch, centre lamp and hint. */
class TunerDisplay : public juce::Component
{
public:
    TunerDisplay();

    /** Sets the detected frequency in Hz (0 for none); repaints when it changed. */
    void setFrequency (float hz);
    /** Sets the pitch of A4 in Hz that note names and cents are reckoned from; repaints when it changed. */
    void setReference (float newReferenceHz);
    /** The frequency shown, in Hz. */
    float getFrequency() const noexcept { return frequency; }

    /** The deviation as the display writes it: one decimal, "+" when sharp, and the unit ("+3.2 ct",
        "-12.5 ct", "0.0 ct"). */
    static juce::String formatCents (float cents);

    void paint (juce::Graphics&) override;

private:
    float frequency = 0.0f;
    float referenceHz = Tuning::referencePitchHz;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerDisplay)
};
} // namespace PanelWidgets
