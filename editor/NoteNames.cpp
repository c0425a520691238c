#include "editor/NoteNames.h"

#include <array>
#include <cmath>

namespace
{
bool isPitch (float hz)
{
    // Infinity has no note number either.
    return hz > 0.0f && std::isfinite (hz);
}

/** A4 = 440 Hz is note 69; roundf takes halves away from zero. */
int nearestNoteNumber (float hz)
{
    return (int) std::roundf (std::log2f (hz / 440.0f) * 12.0f + 69.0f);
}
} // namespace

juce::String noteNameForFrequency (float hz)
{
    // Built once on first use; the initialisation of a function-local static is thread-safe.
    static const std::array<juce::String, 12> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    if (! isPitch (hz))
        return "--";

    const auto noteNumber = nearestNoteNumber (hz);
    return names[(size_t) (((noteNumber % 12) + 12) % 12)];
}

float centsFromNearestNote (float hz)
{
    if (! isPitch (hz))
        return 0.0f;

    const auto targetHz = std::pow (2.0f, (float) (nearestNoteNumber (hz) - 69) / 12.0f) * 440.0f;
    return std::log2f (hz / targetHz) * 1200.0f;
}
