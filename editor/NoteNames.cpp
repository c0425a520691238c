#include "editor/NoteNames.h"

#include <array>
#include <cmath>

juce::String noteNameForFrequency (float hz)
{
    // Infinity has no note number; NaN fails the comparison.
    if (! (hz > 0.0f) || std::isinf (hz))
        return "--";

    // Built on first use; function-local statics are initialised thread-safely.
    static const std::array<juce::String, 12> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    const auto noteNumber = (int) std::roundf (std::log2f (hz / 440.0f) * 12.0f + 69.0f);
    return names[(size_t) (((noteNumber % 12) + 12) % 12)];
}
