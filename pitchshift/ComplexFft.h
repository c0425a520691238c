#pragma once

#include <array>
#include <cstddef>

/** A complex FFT of 2 x 4^n points on split buffers (real parts and imaginary parts in separate
    arrays), built for 512 points (the live frame) and 2048 points (the studio frame).

    Decimation in time without a bit-reversal step: one radix-2 pass, then radix-4 passes that build
    transforms of 8, 32, ... points up to the full size. Each pass reads one buffer and writes the
    other, so the result comes out in natural order in one of the two. Unnormalised in both
    directions. */
template <int transformSize>
class ComplexFft
{
public:
    static constexpr int size = transformSize;

    /** A split complex buffer of `size` values. */
    struct SplitBuffer
    {
        float* real;
        float* imag;
    };

    /** Builds the twiddle tables; call before any transform. */
    void prepare() noexcept;

    /** Z[k] = sum over m of z[m] e^(-2 pi i m k / size). Reads `data`, uses `work` as scratch, and
        returns the one of the two that holds the result; the other is overwritten. Real-time safe. */
    SplitBuffer forward (SplitBuffer data, SplitBuffer work) const noexcept;

    /** z[m] = sum over k of Z[k] e^(+2 pi i m k / size), the same buffer roles as forward(). */
    SplitBuffer inverse (SplitBuffer data, SplitBuffer work) const noexcept;

private:
    //==============================================================================
    static constexpr int quarter = size / 4;
    static constexpr int tableLength = 3 * size / 4;

    template <bool isInverse>
    SplitBuffer transform (SplitBuffer data, SplitBuffer work) const noexcept;

    /** The radix-4 passes from transforms of subLength points up to the full size. */
    template <int subLength, bool isInverse>
    SplitBuffer radix4Passes (SplitBuffer in, SplitBuffer out) const noexcept;

    template <int subLength, bool isInverse>
    void radix4Pass (SplitBuffer in, SplitBuffer out) const noexcept;

    template <bool isInverse>
    void lastRadix4Pass (SplitBuffer in, SplitBuffer out) const noexcept;

    /** W[k] = e^(-2 pi i k / size) for k below 3 size / 4, split into cosines and sines. */
    std::array<float, (size_t) tableLength> twiddleReal {}, twiddleImag {};

    /** The twiddles of the last pass, W[j k] for j = 1, 2, 3, laid out per k so that the pass runs
        over contiguous arrays. */
    std::array<float, (size_t) (3 * quarter)> lastPassReal {}, lastPassImag {};
};
