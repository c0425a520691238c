#include "processor/TunerPitchDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Sum of a[k] * b[k] for k < n, in sixteen interleaved partial sums: the compiler keeps them in four vector
    registers, so four additions are in flight at once instead of waiting on one running sum. A tuner does not
    depend on the rounding of the last bit. */
float dotProduct (const float* a, const float* b, int n) noexcept
{
    constexpr int numPartials = 16;
    float partials[numPartials] = {};

    int k = 0;
    for (; k + numPartials <= n; k += numPartials)
        for (int j = 0; j < numPartials; ++j)
            partials[j] += a[k + j] * b[k + j];

    float sum = 0.0f;
    for (; k < n; ++k)
        sum += a[k] * b[k];

    for (int j = 0; j < numPartials; ++j)
        sum += partials[j];

    return sum;
}
} // namespace

float TunerPitchDetector::estimateFrequencyHz (const Window& window, float decimatedRateHz) noexcept
{
    if (! (decimatedRateHz > 0.0f))
        return 0.0f;

    // Mean removal, summed in index order.
    auto sum = 0.0f;
    for (auto value : window)
        sum += value;

    const auto mean = sum / (float) windowLength;

    Window x;
    for (int k = 0; k < windowLength; ++k)
        x[(size_t) k] = window[(size_t) k] - mean;

    // headEnergy[n] is the energy of the first n values and tailEnergy[lag] that of the values from lag on,
    // so the two energies of every lag are one look-up each instead of two more sums over the window.
    std::array<float, windowLength + 1> headEnergy;
    std::array<float, windowLength + 1> tailEnergy;
    headEnergy[0] = 0.0f;
    for (int k = 0; k < windowLength; ++k)
        headEnergy[(size_t) k + 1] = headEnergy[(size_t) k] + x[(size_t) k] * x[(size_t) k];

    tailEnergy[windowLength] = 0.0f;
    for (int k = windowLength - 1; k >= 0; --k)
        tailEnergy[(size_t) k] = tailEnergy[(size_t) k + 1] + x[(size_t) k] * x[(size_t) k];

    if (std::sqrt (headEnergy[windowLength] / (float) windowLength) < silenceRms)
        return 0.0f;

    // Lag 0 is no period, whatever the rate.
    const auto maxLag = std::min ((int) (decimatedRateHz / lowestFrequencyHz), largestLag);
    const auto minLag = std::max ((int) (decimatedRateHz / highestFrequencyHz), 1);
    if (minLag > maxLag)
        return 0.0f;

    // Search.
    std::array<float, largestLag + 1> correlation;
    auto bestCorrelation = 0.0f;
    auto bestLag = 0;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const auto n = windowLength - lag;
        const auto sxy = dotProduct (x.data(), x.data() + lag, n);
        const auto d = std::sqrt (headEnergy[(size_t) n] * tailEnergy[(size_t) lag]);
        const auto r = d > correlationFloor ? sxy / d : 0.0f;
        correlation[(size_t) lag] = r;

        if (r > bestCorrelation)
        {
            bestCorrelation = r;
            bestLag = lag;
        }
    }

    if (bestLag == 0)
        return 0.0f;

    // A periodic note correlates almost equally at its period and at every multiple of it; which multiple
    // comes out highest is a matter of rounding, so every near-tied peak counts and the shortest one wins.
    const auto isLocalMaximum = [&] (int lag)
    {
        const auto r = correlation[(size_t) lag];
        return (lag == minLag || r >= correlation[(size_t) lag - 1])
            && (lag == maxLag || r >= correlation[(size_t) lag + 1]);
    };

    auto chosenLag = bestLag;
    for (int lag = minLag; lag < bestLag; ++lag)
    {
        if (correlation[(size_t) lag] >= bestCorrelation - tieTolerance && isLocalMaximum (lag))
        {
            chosenLag = lag;
            break;
        }
    }

    if (correlation[(size_t) chosenLag] < correlationThreshold)
        return 0.0f;

    // The period rarely falls on a whole lag: the vertex of the parabola through the peak and its two
    // neighbours places it between them.
    auto periodInValues = (float) chosenLag;
    if (chosenLag > minLag && chosenLag < maxLag)
    {
        const auto before = correlation[(size_t) chosenLag - 1];
        const auto peak = correlation[(size_t) chosenLag];
        const auto after = correlation[(size_t) chosenLag + 1];
        const auto curvature = before - 2.0f * peak + after;

        if (curvature < 0.0f)
            periodInValues += std::clamp (0.5f * (before - after) / curvature, -0.5f, 0.5f);
    }

    return decimatedRateHz / periodInValues;
}
