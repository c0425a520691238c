#include "app/DisplayRate.h"

#include <juce_gui_basics/juce_gui_basics.h>

void assumeRateOfDisplaysWithoutOne()
{
    // JUCE hands its list out read-only but owns it as a plain member; it only reads the rate to pace frames.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

    for (auto& display : displays.displays)
    {
        // An X server without real modes can give 0 or 0 / 0 for the rate, which JUCE takes as none.
        const auto hz = display.verticalFrequencyHz.value_or (0.0);
        if (! (hz >= 1.0))
            display.verticalFrequencyHz = unreportedDisplayRateHz;
    }
}
