#pragma once

#include "app/FootSwitchMap.h"

#include <array>

/** Lets RECORD/STOP and preset changes from a foot controller act at most once per minIntervalMs on
    each MIDI channel, each of the two on its own, so that a burst of stray bytes cannot start and end
    takes or reload presets over and over; a real press is slower. The other switches pass freely. */
class FootActionLimiter
{
public:
    static constexpr double minIntervalMs = 300.0;

    /** True when the action may act at timeMs (milliseconds on any steady clock) coming in on channel
        (1 to 16); an action that may is counted as having acted. */
    bool allows (const FootSwitchMap::Action& action, int channel, double timeMs) noexcept;

private:
    enum Limited
    {
        record,
        preset,
        numLimited
    };

    struct LastAct
    {
        bool hasActed = false;
        double timeMs = 0.0;
    };

    std::array<std::array<LastAct, numLimited>, 16> lastActs {};
};
