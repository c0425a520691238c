#pragma once

#include <juce_core/juce_core.h>

/** The pitch-class name ("C" ... "B", A4 = 440 Hz) of the note nearest to hz, or "--" when hz is not above 0. */
juce::String noteNameForFrequency (float hz);
