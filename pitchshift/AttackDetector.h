#pragma once

#include "pitchshift/MirroredHistory.h"

#include <array>
#include <cstddef>
#include <vector>

/** Tells when a new note starts, by either of two signs. The energy of the signal's slope (its first
    difference, which weighs the upper partials of a pluck) over a short window rises well above
    the largest value it had over the preceding reference span, which spans at least the longest
    period, so that a low note's own swings within a period never fire it. Or, while a period is
    known, the newest samples stop repeating the ones a period earlier: a note played legato, at
    the same loudness or lower. After firing it holds off for a while. Runs at ticks, every few
    samples. */
class AttackDetector
{
public:
    struct Settings
    {
        int windowSamples = 32;
        /** Samples between ticks. */
        int tickSamples = 16;
        /** The span before the window whose largest energy a new note must exceed. */
        int referenceSamples = 1600;
        int holdOffSamples = 2400;
        /** How many times the reference's largest energy a new note reaches. */
        float rise = 8.0f;
        /** The window compared with the one a period earlier. */
        int repeatWindowSamples = 120;
        /** Below this similarity to the period before, the newest samples are a new note. */
        float repeatBreak = 0.5f;
    };

    /** Allocates. */
    void prepare (const Settings& newSettings);
    void reset() noexcept;

    /** At a tick, with the newest sample last in history; true where a note starts. periodSamples
        is the period of the note sounding, or 0 where none is known. */
    bool tick (const MirroredHistory& history, int periodSamples) noexcept;

private:
    Settings settings;
    std::vector<float> recentEnergies;
    std::array<float, 8> waiting {};
    int waitingCount = 0, nextEntry = 0, holdOffTicks = 0, holdOffLeft = 0, brokenTicks = 0;
    static constexpr int breakTicks = 3;
};
