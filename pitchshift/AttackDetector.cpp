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
    // Energies whose windows overlap the newest one wait in a short queue before they join the reference.
    const auto excludedTicks = (settings.windowSamples + tick - 1) / tick;
    waitingCount = std::clamp (excludedTicks - 1, 0, (int) waiting.size());
    recentEnergies.assign ((size_t) ((settings.referenceSamples + tick - 1) / tick + 1), 0.0f);
    holdOffTicks = (settings.holdOffSamples + tick - 1) / tick;
    reset();
}

void AttackDetector::reset() noexcept
{
    std::fill (recentEnergies.begin(), recentEnergies.end(), 0.0f);
    waiting.fill (0.0f);
    nextEntry = 0;
    holdOffLeft = 0;
    brokenTicks = 0;
}

bool AttackDetector::tick (const MirroredHistory& history, int periodSamples) noexcept
{
    const auto window = settings.windowSamples;
    const auto newest = history.size() - 1;
    const auto* x = history.span (newest - window);
    // Four running sums and maxima, which the compiler can keep in one vector each.
    float sums[4] = {}, maxima[4] = {};
    int k = 1;
    for (; k + 3 <= window; k += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto slope = x[k + lane] - x[k + lane - 1];
            sums[lane] += slope * slope;
        }
    for (; k <= window; ++k)
        sums[0] += (x[k] - x[k - 1]) * (x[k] - x[k - 1]);
    const auto energy = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    // The reference: the largest energy of the ticks before the newest few, whose windows overlap this one.
    const auto count = recentEnergies.size();
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (size_t lane = 0; lane < 4; ++lane)
            maxima[lane] = std::max (maxima[lane], recentEnergies[i + lane]);
    for (; i < count; ++i)
        maxima[0] = std::max (maxima[0], recentEnergies[i]);
    const auto reference = std::max (std::max (maxima[0], maxima[1]), std::max (maxima[2], maxima[3]));

    auto joining = energy;
    if (waitingCount > 0)
    {
        joining = waiting[0];
        std::copy (waiting.begin() + 1, waiting.begin() + waitingCount, waiting.begin());
        waiting[(size_t) waitingCount - 1] = energy;
    }
    recentEnergies[(size_t) nextEntry] = joining;
    if (++nextEntry == (int) recentEnergies.size())
        nextEntry = 0;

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
