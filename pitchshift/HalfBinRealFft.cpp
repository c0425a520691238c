#include "pitchshift/HalfBinRealFft.h"

#include <cmath>

namespace
{
constexpr double pi = 3.1415926535897932384626433832795;
} // namespace

void HalfBinRealFft::prepare()
{
    complexFft.prepare();

    preTwiddleReal.resize (halfSize);
    preTwiddleImag.resize (halfSize);
    for (int m = 0; m < halfSize; ++m)
    {
        const auto angle = (float) (-2.0 * pi * (double) m / (double) size);
        preTwiddleReal[(size_t) m] = std::cos (angle);
        preTwiddleImag[(size_t) m] = std::sin (angle);
    }

    postTwiddleReal.resize (postLength);
    postTwiddleImag.resize (postLength);
    for (int k = 0; k < postLength; ++k)
    {
        const auto angle = (float) (-2.0 * pi * ((double) k + 0.5) / (double) size - pi / 2.0);
        postTwiddleReal[(size_t) k] = std::cos (angle);
        postTwiddleImag[(size_t) k] = std::sin (angle);
    }

    bufferA.assign (2 * halfSize, 0.0f);
    bufferB.assign (2 * halfSize, 0.0f);
}

void HalfBinRealFft::forward (const float* frame, std::complex<float>* spectrum) noexcept
{
    ComplexFft::SplitBuffer a { bufferA.data(), bufferA.data() + halfSize };
    ComplexFft::SplitBuffer b { bufferB.data(), bufferB.data() + halfSize };

    // Pack even and odd samples into one complex sequence and pre-twiddle it.
    {
        const auto* __restrict t = frame;
        const auto* __restrict twRe = preTwiddleReal.data();
        const auto* __restrict twIm = preTwiddleImag.data();
        auto* __restrict re = a.real;
        auto* __restrict im = a.imag;

        for (int m = 0; m < halfSize; ++m)
        {
            const auto x = t[2 * m], y = t[2 * m + 1];
            re[m] = x * twRe[m] - y * twIm[m];
            im[m] = x * twIm[m] + y * twRe[m];
        }
    }

    complexFft.forward (a, b);

    // Separate the two halves of the spectrum: A = Z[k], B = Z[511 - k].
    const auto* __restrict zRe = b.real;
    const auto* __restrict zIm = b.imag;
    const auto* __restrict twRe = postTwiddleReal.data();
    const auto* __restrict twIm = postTwiddleImag.data();
    auto* __restrict x = reinterpret_cast<float*> (spectrum);

    for (int k = 0; k < postLength; ++k)
    {
        const auto mirror = halfSize - 1 - k;
        const auto aRe = zRe[k], aIm = zIm[k];
        const auto bRe = zRe[mirror], bIm = -zIm[mirror];

        const auto eRe = (aRe + bRe) * 0.5f, eIm = (aIm + bIm) * 0.5f;
        const auto dRe = (aRe - bRe) * 0.5f, dIm = (aIm - bIm) * 0.5f;
        const auto tdRe = twRe[k] * dRe - twIm[k] * dIm;
        const auto tdIm = twRe[k] * dIm + twIm[k] * dRe;

        x[2 * k] = eRe + tdRe;
        x[2 * k + 1] = eIm + tdIm;
        x[2 * mirror] = eRe - tdRe;
        x[2 * mirror + 1] = -(eIm - tdIm);
    }
}

void HalfBinRealFft::inverse (const std::complex<float>* spectrum, float* frame) noexcept
{
    ComplexFft::SplitBuffer a { bufferA.data(), bufferA.data() + halfSize };
    ComplexFft::SplitBuffer b { bufferB.data(), bufferB.data() + halfSize };

    // Recombine the two halves of the spectrum into one complex sequence (no factor 0.5 here).
    {
        const auto* __restrict x = reinterpret_cast<const float*> (spectrum);
        const auto* __restrict twRe = postTwiddleReal.data();
        const auto* __restrict twIm = postTwiddleImag.data();
        auto* __restrict zRe = a.real;
        auto* __restrict zIm = a.imag;

        for (int k = 0; k < postLength; ++k)
        {
            const auto mirror = halfSize - 1 - k;
            const auto aRe = x[2 * k], aIm = x[2 * k + 1];
            const auto bRe = x[2 * mirror], bIm = -x[2 * mirror + 1];

            const auto sRe = aRe + bRe, sIm = aIm + bIm;
            const auto dRe = aRe - bRe, dIm = aIm - bIm;
            // conj (T2[k]) x D
            const auto tdRe = twRe[k] * dRe + twIm[k] * dIm;
            const auto tdIm = twRe[k] * dIm - twIm[k] * dRe;

            zRe[k] = sRe + tdRe;
            zIm[k] = sIm + tdIm;
            zRe[mirror] = sRe - tdRe;
            zIm[mirror] = -(sIm - tdIm);
        }
    }

    complexFft.inverse (a, b);

    // Unpack: y[2m] + i y[2m + 1] = z[m] conj (T1[m]).
    const auto* __restrict zRe = b.real;
    const auto* __restrict zIm = b.imag;
    const auto* __restrict twRe = preTwiddleReal.data();
    const auto* __restrict twIm = preTwiddleImag.data();
    auto* __restrict y = frame;

    for (int m = 0; m < halfSize; ++m)
    {
        y[2 * m] = zRe[m] * twRe[m] + zIm[m] * twIm[m];
        y[2 * m + 1] = zIm[m] * twRe[m] - zRe[m] * twIm[m];
    }
}
