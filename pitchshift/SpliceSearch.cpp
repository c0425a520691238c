#include "pitchshift/SpliceSearch.h"

#include "pitchshift/Simd.h"

#include <algorithm>
#include <cmath>

namespace
{
float dot (const float* a, const float* b, int count) noexcept
{
    Float4::Vector s0 {}, s1 {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        s0 += Float4::load (a + i) * Float4::load (b + i);
        s1 += Float4::load (a + i + 4) * Float4::load (b + i + 4);
    }
    const auto s = s0 + s1;
    auto sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

double energyOf (const float* x, int count) noexcept
{
    return (double) dot (x, x, count);
}

float normalised (double cross, double energyA, double energyB) noexcept
{
    const auto product = energyA * energyB;
    // Silent windows match nothing: there is nothing to splice on.
    if (! (product > 1.0e-20))
        return 0.0f;
    return (float) (cross / std::sqrt (product));
}
} // namespace

void SpliceSearch::prepare (const Settings& newSettings)
{
    settings = newSettings;
    settings.decimation = std::max (1, settings.decimation);
    coarseWindow = std::max (1, (settings.windowSamples + settings.decimation - 1) / settings.decimation);
    coarseScores.assign ((size_t) (settings.maximumLag / settings.decimation + 2), 0.0f);
    fineScores.assign ((size_t) (2 * settings.decimation + 3), 0.0f);
    stage = Stage::idle;
    foundCount = 0;
}

void SpliceSearch::start (std::int64_t headIndex, int maximumLag, float preferredSimilarity) noexcept
{
    head = headIndex;
    preferredScore = preferredSimilarity;
    lagLimit = std::min (maximumLag, settings.maximumLag);
    foundCount = 0;
    coarsePeakCount = 0;
    refining = 0;

    // The coarse sample m averages full-rate samples m * decimation onwards: the last one that
    // lies wholly at or before the head.
    const auto d = settings.decimation;
    coarseHead = (headIndex + 1) / d - 1;
    coarseFirst = coarseLag = std::max (1, settings.minimumLag / d);
    coarseLast = lagLimit / d;
    coarseEnergies = {};
    stage = coarseLast > coarseLag + 1 && lagLimit >= settings.minimumLag ? Stage::coarse : Stage::done;
}

float SpliceSearch::scoreLag (const MirroredHistory& history, std::int64_t headEnd, int lag, int window,
                              bool isFirstLag, LagEnergies& energies, int& budget) noexcept
{
    const auto* a = history.span (headEnd - window + 1);
    if (energies.head < 0.0)
    {
        energies.head = energyOf (a, window);
        budget -= window;
    }
    const auto lagEnd = headEnd + lag;
    const auto* b = history.span (lagEnd - window + 1);
    if (isFirstLag)
    {
        energies.lag = energyOf (b, window);
        budget -= window;
    }
    else
    {
        // One lag on from the last: one sample enters the window and one leaves it.
        const auto entering = history.at (lagEnd), leaving = history.at (lagEnd - window);
        energies.lag = std::max (0.0, energies.lag + (double) entering * entering - (double) leaving * leaving);
    }
    budget -= window;
    return normalised (dot (a, b, window), energies.head, energies.lag);
}

bool SpliceSearch::advance (const MirroredHistory& full, const MirroredHistory& coarse, int budget) noexcept
{
    while (budget > 0 && isRunning())
    {
        if (stage == Stage::coarse)
        {
            coarseScores[(size_t) coarseLag] = scoreLag (coarse, coarseHead, coarseLag, coarseWindow,
                                                         coarseLag == coarseFirst, coarseEnergies, budget);
            if (++coarseLag > coarseLast)
                pickCoarseMaxima();
        }
        else
        {
            fineScores[(size_t) (fineLag - fineFirst)] =
                scoreLag (full, head, fineLag, settings.windowSamples, fineLag == fineFirst, fineEnergies, budget);
            if (++fineLag > fineLast)
                finishCandidate();
        }
    }
    return stage == Stage::done;
}

void SpliceSearch::pickCoarseMaxima() noexcept
{
    // Interior maxima only: a score still rising at the last lag may peak beyond the room there is.
    // Two go on to the full rate: the best, and the longest that may pass, which brings the delay
    // down furthest.
    constexpr float coarseGate = 0.4f;
    const auto first = std::max (1, settings.minimumLag / settings.decimation);
    auto best = -1, longest = -1;
    for (int k = first + 1; k < coarseLast; ++k)
    {
        const auto score = coarseScores[(size_t) k];
        if (score < coarseGate || score < coarseScores[(size_t) k - 1] || score <= coarseScores[(size_t) k + 1])
            continue;
        if (best < 0 || score > coarseScores[(size_t) best])
            best = k;
        if (score >= preferredScore)
            longest = k;
    }

    coarsePeakCount = 0;
    for (const auto k : { longest, best })
        if (k >= 0 && (coarsePeakCount == 0 || coarsePeaks[0] != k))
            coarsePeaks[(size_t) coarsePeakCount++] = k;

    if (coarsePeakCount == 0)
    {
        stage = Stage::done;
        return;
    }

    refining = 0;
    fineEnergies = {};
    stage = Stage::refine;
    beginCandidate();
}

void SpliceSearch::beginCandidate() noexcept
{
    for (; refining < coarsePeakCount; ++refining)
    {
        // The coarse peak, placed between its neighbours by a parabola, is within about half a
        // coarse sample of the full-rate one.
        const auto k = coarsePeaks[(size_t) refining];
        const auto a = coarseScores[(size_t) k - 1], b = coarseScores[(size_t) k], c = coarseScores[(size_t) k + 1];
        const auto curvature = a - 2.0f * b + c;
        const auto offset = curvature < 0.0f ? std::clamp (0.5f * (a - c) / curvature, -0.5f, 0.5f) : 0.0f;
        const auto centre = (int) std::lround (((float) k + offset) * (float) settings.decimation);
        const auto reach = settings.decimation / 2 + 2;
        fineFirst = std::max (settings.minimumLag, centre - reach);
        fineLast = std::min (lagLimit, centre + reach);
        fineLag = fineFirst;
        if (fineLast - fineFirst >= 2)
            return;
    }
    stage = Stage::done;
}

void SpliceSearch::finishCandidate() noexcept
{
    auto best = fineFirst;
    for (int t = fineFirst + 1; t <= fineLast; ++t)
        if (fineScores[(size_t) (t - fineFirst)] > fineScores[(size_t) (best - fineFirst)])
            best = t;

    // A peak at the end of the room may lie beyond it; one at the start of the range is a side of
    // the coarse peak. Neither is a repetition found.
    if (best > fineFirst && best < fineLast)
    {
        const auto a = (double) fineScores[(size_t) (best - 1 - fineFirst)];
        const auto b = (double) fineScores[(size_t) (best - fineFirst)];
        const auto c = (double) fineScores[(size_t) (best + 1 - fineFirst)];
        const auto curvature = a - 2.0 * b + c;
        const auto offset = curvature < 0.0 ? std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
        const auto peak = b - 0.25 * (a - c) * offset;

        Candidate candidate { (double) best + offset, (float) std::min (1.0, peak) };
        auto at = foundCount;
        while (at > 0 && found[(size_t) at - 1].similarity < candidate.similarity)
        {
            found[(size_t) at] = found[(size_t) at - 1];
            --at;
        }
        found[(size_t) at] = candidate;
        ++foundCount;
    }

    ++refining;
    beginCandidate();
}

float SpliceSearch::similarity (const MirroredHistory& history, std::int64_t a, std::int64_t b, int count) noexcept
{
    const auto* x = history.span (a - count + 1);
    const auto* y = history.span (b - count + 1);
    return normalised (dot (x, y, count), energyOf (x, count), energyOf (y, count));
}
