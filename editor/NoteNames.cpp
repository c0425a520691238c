#include "editor/NoteNames.h"

#include <array>
#include <cmath>

juce::String noteNameForFrequency (float hz)
{
    // Built once on first use; the initialisation of a function-local static is thread-safe.
    static const std::array<juce::String, 12> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    // Infinity has no note number either.
    if (! (hz > 0.0f) || ! std::isfinite (hz))
        return "--";

    // A4 = 440 Hz is note 69; roundf takes halves away from zero.
    const auto noteNumber = (int) std::roundf (std::log2f (hz / 440.0f) * 12.0f + 69.0f);
    return names[(size_t) (((noteNumber % 12) + 12) % 12)];
}
