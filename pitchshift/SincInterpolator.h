#pragma once

#include "pitchshift/Simd.h"

#include <array>
#include <cstddef>

/** Reads a signal between its samples: an 8-point Kaiser-windowed sinc (beta 6, cut-off at the
    Nyquist frequency), tabulated at 256 fractional positions and linearly interpolated between
    them, each position's taps scaled to sum to one. Its magnitude response stays within 0.01 dB
    up to 8 kHz at 44.1 kHz at every fractional position. */
class SincInterpolator
{
public:
    /** Two vectors of four taps. */
    static constexpr int tapCount = 8;
    /** Taps before the sample at or below the position: samples position - 3 to position + 4 are read. */
    static constexpr int tapsBefore = tapCount / 2 - 1;
    static constexpr int phaseCount = 256;

    SincInterpolator() noexcept;

    /** The signal at firstTap + tapsBefore + fraction, where firstTap points at 8 consecutive
        samples and fraction is in [0, 1). */
    float read (const float* firstTap, float fraction) const noexcept
    {
        const auto scaled = fraction * (float) phaseCount;
        auto phase = (int) scaled;
        phase = phase < 0 ? 0 : (phase >= phaseCount ? phaseCount - 1 : phase);
        const auto blend = scaled - (float) phase;
        const auto& a = taps[(std::size_t) phase];
        const auto& b = taps[(std::size_t) phase + 1];

        const auto w = Float4::splat (blend);
        const auto a0 = Float4::load (a.data()), a1 = Float4::load (a.data() + 4);
        const auto b0 = Float4::load (b.data()), b1 = Float4::load (b.data() + 4);
        const auto products =
            (a0 + w * (b0 - a0)) * Float4::load (firstTap) + (a1 + w * (b1 - a1)) * Float4::load (firstTap + 4);
        return (products[0] + products[1]) + (products[2] + products[3]);
    }

private:
    std::array<std::array<float, tapCount>, phaseCount + 1> taps {};
};
