#pragma once

#include "pitchshift/MirroredHistory.h"

#include <cstddef>
#include <vector>

/** Tells when a new note starts: the energy of the signal's slope (its first difference, which
    weighs the upper partials of a pluck) over a short window, against the largest value it had
    over the preceding reference span. The reference spans at least the longest period, so a low
    note's own swings within a period never fire it; after firing it holds off for a while. Runs
    at ticks, every few samples. */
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
    };

    /** Allocates. */
    void prepare (const Settings& newSettings);
    void reset() noexcept;

    /** At a tick, with the newest sample last in history; true where a note starts. */
    bool tick (const MirroredHistory& history) noexcept;

private:
    Settings settings;
    std::vector<float> recentEnergies;
    int nextEntry = 0, excludedTicks = 1, holdOffTicks = 0, holdOffLeft = 0;
};
