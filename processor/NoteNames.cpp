#include "processor/NoteNames.h"

#include <array>
#include <cmath>

namespace
{
bool isPitch (float hz)
{
    // Infinity has no note number either.
    return hz > 0.0f && std::isfinite (hz);
}

/** A4 (at the reference) is note 69; roundf takes halves away from zero. */
int nearestNoteNumber (float hz, float referenceHz)
{
    return (int) std::roundf (std::log2f (hz / referenceHz) * 12.0f + 69.0f);
}

/** A reference that is no pitch itself falls back to the standard one. */
float usableReference (float referenceHz)
{
    return isPitch (referenceHz) ? referenceHz : Tuning::referencePitchHz;
}
} // namespace

juce::String noteNameForFrequency (float hz, float referenceHz)
{
    // Built once on first use; the initialisation of a function-local static is thread-safe.
    static const std::array<juce::String, 12> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    if (! isPitch (hz))
        return "--";

    const auto noteNumber = nearestNoteNumber (hz, usableReference (referenceHz));
    return names[(size_t) (((noteNumber % 12) + 12) % 12)];
}

juce::String noteNameWithOctave (float hz, float referenceHz)
{
    if (! isPitch (hz))
        return "--";

    // Octaves start at C; note 60 is C4, so note 0 is C-1. Floor division keeps that below note 0 too.
    const auto noteNumber = nearestNoteNumber (hz, usableReference (referenceHz));
    const auto octave = (noteNumber >= 0 ? noteNumber / 12 : (noteNumber - 11) / 12) - 1;
    return noteNameForFrequency (hz, referenceHz) + juce::String (octave);
}

float centsFromNearestNote (float hz, float referenceHz)
{
    if (! isPitch (hz))
        return 0.0f;

    const auto reference = usableReference (referenceHz);
    const auto targetHz = std::pow (2.0f, (float) (nearestNoteNumber (hz, reference) - 69) / 12.0f) * reference;
    return std::log2f (hz / targetHz) * 1200.0f;
}
