#pragma once

#include <vector>

/** A 512-point complex FFT on split buffers (real parts and imaginary parts in separate arrays).

    Decimation in time without a bit-reversal step: one radix-2 pass, then four radix-4 passes that
    build transforms of 8, 32, 128 and 512 points. Each pass reads one buffer and writes the other, so
    the result comes out in natural order. Unnormalised in both directions. */
class ComplexFft
{
public:
    static constexpr int size = 512;

    /** A split complex buffer of `size` values. */
    struct SplitBuffer
    {
        float* real;
        float* imag;
    };

    /** Builds the twiddle tables. Allocates; call before any transform. */
    void prepare();

    /** Z[k] = sum over m of z[m] e^(-2 pi i m k / size). Reads `data`, uses `work` as scratch, and
        leaves the result in `work`; `data` is overwritten. Real-time safe. */
    void forward (SplitBuffer data, SplitBuffer work) const noexcept;

    /** z[m] = sum over k of Z[k] e^(+2 pi i m k / size), the same buffer roles as forward(). */
    void inverse (SplitBuffer data, SplitBuffer work) const noexcept;

private:
    //==============================================================================
    template <bool isInverse>
    void transform (SplitBuffer data, SplitBuffer work) const noexcept;

    template <int subLength, bool isInverse>
    void radix4Pass (SplitBuffer in, SplitBuffer out) const noexcept;

    template <bool isInverse>
    void lastRadix4Pass (SplitBuffer in, SplitBuffer out) const noexcept;

    /** W[k] = e^(-2 pi i k / size) for k below 3 size / 4, split into cosines and sines. */
    std::vector<float> twiddleReal, twiddleImag;

    /** The twiddles of the last pass, W[j k] for j = 1, 2, 3, laid out per k so that the pass runs
        over contiguous arrays. */
    std::vector<float> lastPassReal, lastPassImag;
};
