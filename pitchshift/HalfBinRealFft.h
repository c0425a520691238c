#pragma once

#include "pitchshift/ComplexFft.h"

#include <array>
#include <complex>

/** The real transform of the frame engine: frameLength real samples to frameLength / 2 complex bins
    and back, built for the live (1024) and studio (4096) frame lengths.

    Bin k sits at (k + 0.5) sampleRate / frameLength, so there is no bin at 0 Hz or at Nyquist and
    every bin is an ordinary complex value. Built on a ComplexFft of half the length with a
    pre-twiddle and a post-processing pass. */
template <int frameLength>
class HalfBinRealFft
{
public:
    static constexpr int size = frameLength;
    static constexpr int binCount = size / 2;

    /** Builds the tables; call before any transform. */
    void prepare() noexcept;

    /** X[k] = sum over n of t[n] e^(-2 pi i (k + 0.5) n / size), unscaled. Real-time safe. */
    void forward (const float* frame, std::complex<float>* spectrum) noexcept;

    /** y[n] = 2 Re (sum over k of X[k] e^(+2 pi i (k + 0.5) n / size)): size times the exact inverse. */
    void inverse (const std::complex<float>* spectrum, float* frame) noexcept;

private:
    //==============================================================================
    static constexpr int halfSize = binCount;
    static constexpr int postLength = size / 4 + 1;

    ComplexFft<halfSize> complexFft;

    /** T1[m] = e^(-2 pi i m / size), m below size / 2. */
    std::array<float, (size_t) halfSize> preTwiddleReal {}, preTwiddleImag {};
    /** T2[k] = -i e^(-2 pi i (k + 0.5) / size), k up to size / 4. */
    std::array<float, (size_t) postLength> postTwiddleReal {}, postTwiddleImag {};

    /** Two split complex buffers of size / 2 values, used alternately by the passes. */
    std::array<float, (size_t) (2 * halfSize)> bufferA {}, bufferB {};
};
