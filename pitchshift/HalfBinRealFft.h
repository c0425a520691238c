#pragma once

#include "pitchshift/ComplexFft.h"

#include <complex>
#include <vector>

/** The real transform of the frame engine: 1024 real samples to 512 complex bins and back.

    Bin k sits at (k + 0.5) sampleRate / 1024, so there is no bin at 0 Hz or at Nyquist and every bin
    is an ordinary complex value. Built on a 512-point ComplexFft with a pre-twiddle and a
    post-processing pass. */
class HalfBinRealFft
{
public:
    static constexpr int size = 1024;
    static constexpr int binCount = size / 2;

    /** Builds the tables and the working buffers. Allocates; call before any transform. */
    void prepare();

    /** X[k] = sum over n of t[n] e^(-2 pi i (k + 0.5) n / 1024), unscaled. Real-time safe. */
    void forward (const float* frame, std::complex<float>* spectrum) noexcept;

    /** y[n] = 2 Re (sum over k of X[k] e^(+2 pi i (k + 0.5) n / 1024)): 1024 times the exact inverse. */
    void inverse (const std::complex<float>* spectrum, float* frame) noexcept;

private:
    //==============================================================================
    static constexpr int halfSize = binCount;
    static constexpr int postLength = size / 4 + 1;

    ComplexFft complexFft;

    /** T1[m] = e^(-2 pi i m / 1024), m below 512. */
    std::vector<float> preTwiddleReal, preTwiddleImag;
    /** T2[k] = -i e^(-2 pi i (k + 0.5) / 1024), k up to 256. */
    std::vector<float> postTwiddleReal, postTwiddleImag;

    /** Two split complex buffers of 512 values, used alternately by the passes. */
    std::vector<float> bufferA, bufferB;
};
