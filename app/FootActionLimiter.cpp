/*
 * Holds back preset and record actions that follow too soon on the last one let through.
 */
#include "app/FootActionLimiter.h"

bool FootActionLimiter::allows (const FootSwitchMap::Action& action, int channel, double timeMs) noexcept
{
    using Kind = FootSwitchMap::Action::Kind;

    const auto isPreset = action.kind == Kind::selectPreset;
    const auto isRecord = (action.kind == Kind::toggle || action.kind == Kind::switchOff)
                       && action.target == FootSwitchMap::Target::record;

    if (! isPreset && ! isRecord)
        return true;

    auto& last = lastActs[(size_t) juce::jlimit (1, 16, channel) - 1][isPreset ? preset : record];

    if (last.hasActed && timeMs - last.timeMs < minIntervalMs)
        return false;

    // A refused action leaves this time alone: of acts at 0, 200 and 310 ms, only the second is
    // refused.
    last = { true, timeMs };
    return true;
}
