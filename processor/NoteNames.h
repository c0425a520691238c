#pragma once

#include "pitchshift/Tuning.h"

#include <juce_core/juce_core.h>

/** The pitch-class name of the note nearest to hz, with A4 at referenceHz ("C", "C#", "D", "Eb", "E", "F", "F#",
    "G", "Ab", "A", "Bb", "B", no octave number), or "--" when hz is not a positive finite number. Any thread. */
juce::String noteNameForFrequency (float hz, float referenceHz = Tuning::referencePitchHz);

/** The same name followed by its octave in scientific pitch notation, as players write notes: "E1" (41.2 Hz),
    "Eb1", "Bb2", "C4" for middle C; "--" when hz is not a positive finite number. Any thread. */
juce::String noteNameWithOctave (float hz, float referenceHz = Tuning::referencePitchHz);

/** How far hz lies from the nearest equal-tempered note with A4 at referenceHz, in cents (-50 to +50, positive
    when sharp), computed in single precision exactly as the tuner display does; 0 when hz is not a positive
    finite number. Any thread. */
float centsFromNearestNote (float hz, float referenceHz = Tuning::referencePitchHz);
