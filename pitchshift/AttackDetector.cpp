#include "pitchshift/AttackDetector.h"

#include "pitchshift/SpliceSearch.h"

#include <algorithm>

namespace
{
/** Slope energy per sample below which nothing counts as a note: about -90 dB of slope. */
constexpr float quietSlopeEnergy = 1.0e-9f;
} // namespace

void AttackDetector::prepare (const Settings& newSettings)
{
    settings = newSettings;
    const auto tick = std::max (1, settings.tickSamples);
    excludedTicks = (settings.windowSamples + tick - 1) / tick;
    recentEnergies.assign ((size_t) ((settings.referenceSamples + tick - 1) / tick + excludedTicks), 0.0f);
    holdOffTicks = (settings.holdOffSamples + tick - 1) / tick;
    reset();
}

void AttackDetector::reset() noexcept
{
    std::fill (recentEnergies.begin(), recentEnergies.end(), 0.0f);
    nextEntry = 0;
    holdOffLeft = 0;
    brokenTicks = 0;
}

bool AttackDetector::tick (const MirroredHistory& history, int periodSamples) noexcept
{
    const auto window = settings.windowSamples;
    const auto newest = history.size() - 1;
    const auto* x = history.span (newest - window);
    auto energy = 0.0f;
    for (int k = 1; k <= window; ++k)
    {
        const auto slope = x[k] - x[k - 1];
        energy += slope * slope;
    }

    // The reference: every entry but the newest few, whose windows overlap this one.
    const auto count = (int) recentEnergies.size();
    auto reference = 0.0f;
    for (int i = excludedTicks - 1; i < count; ++i)
        reference = std::max (reference, recentEnergies[(size_t) ((nextEntry - 1 - i + 2 * count) % count)]);
    recentEnergies[(size_t) nextEntry] = energy;
    nextEntry = (nextEntry + 1) % count;

    if (holdOffLeft > 0)
    {
        --holdOffLeft;
        return false;
    }
    if (energy <= quietSlopeEnergy * (float) window)
        return false;
    const auto rises = energy > settings.rise * reference;
    // A break must last a few ticks: one short window alone can fall at a weak stretch of a period.
    const auto broken = periodSamples > 0
                     && SpliceSearch::similarity (history, newest, newest - periodSamples, settings.repeatWindowSamples)
                            < settings.repeatBreak;
    brokenTicks = broken ? brokenTicks + 1 : 0;
    const auto breaks = brokenTicks >= breakTicks;
    if (rises || breaks)
    {
        holdOffLeft = holdOffTicks;
        brokenTicks = 0;
        return true;
    }
    return false;
}
