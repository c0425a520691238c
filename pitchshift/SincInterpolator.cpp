/*
 * Builds the table that read() blends: one row of eight windowed-sinc taps per fractional phase,
 * computed in double, divided by its sum and stored as float.
 */
#include "pitchshift/SincInterpolator.h"

#include <cmath>

namespace
{
constexpr double kaiserBeta = 6.0;

/** The zeroth-order modified Bessel function of the first kind, by its power series. */
double besselI0 (double x)
{
    auto sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        // Gives (x/2)^2k / (k!)^2 from the term before; for x up to 6 the terms shrink from k = 4
        // on.
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1.0e-17 * sum)
            break;
    }
    return sum;
}

double windowedSinc (double x)
{
    constexpr double pi = 3.14159265358979323846;
    constexpr auto halfLength = 0.5 * SincInterpolator::tapCount;
    // Keeps the square root below real; the last row reaches x = -4 at k = 0.
    if (std::abs (x) >= halfLength)
        return 0.0;
    const auto sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
    const auto w = x / halfLength;
    return sinc * besselI0 (kaiserBeta * std::sqrt (1.0 - w * w)) / besselI0 (kaiserBeta);
}
} // namespace

SincInterpolator::SincInterpolator() noexcept
{
    // Runs to phaseCount inclusive because read() blends row 255 with row 256, whose sinc centres
    // on tap 4.
    for (int phase = 0; phase <= phaseCount; ++phase)
    {
        const auto fraction = (double) phase / phaseCount;
        std::array<double, tapCount> h {};
        auto sum = 0.0;
        for (int k = 0; k < tapCount; ++k)
        {
            // Exactly the sample itself at whole positions.
            h[(size_t) k] =
                phase == 0 ? (k == tapsBefore ? 1.0 : 0.0) : windowedSinc ((double) (k - tapsBefore) - fraction);
            sum += h[(size_t) k];
        }
        for (int k = 0; k < tapCount; ++k)
            taps[(size_t) phase][(size_t) k] = (float) (h[(size_t) k] / sum);
    }
}
