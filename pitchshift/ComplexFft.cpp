#include "pitchshift/ComplexFft.h"

#include <cmath>

namespace
{
constexpr int quarter = ComplexFft::size / 4;
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

void ComplexFft::prepare()
{
    constexpr int tableLength = 3 * size / 4;
    twiddleReal.resize (tableLength);
    twiddleImag.resize (tableLength);

    for (int k = 0; k < tableLength; ++k)
    {
        // The angle in double, rounded once; cosine and sine in single precision.
        const auto angle = (float) (-twoPi * (double) k / (double) size);
        twiddleReal[(size_t) k] = std::cos (angle);
        twiddleImag[(size_t) k] = std::sin (angle);
    }

    lastPassReal.resize (3 * quarter);
    lastPassImag.resize (3 * quarter);

    for (int j = 1; j <= 3; ++j)
    {
        for (int k = 0; k < quarter; ++k)
        {
            lastPassReal[(size_t) ((j - 1) * quarter + k)] = twiddleReal[(size_t) (j * k)];
            lastPassImag[(size_t) ((j - 1) * quarter + k)] = twiddleImag[(size_t) (j * k)];
        }
    }
}

void ComplexFft::forward (SplitBuffer data, SplitBuffer work) const noexcept { transform<false> (data, work); }

void ComplexFft::inverse (SplitBuffer data, SplitBuffer work) const noexcept { transform<true> (data, work); }

//==============================================================================
template <bool isInverse>
void ComplexFft::transform (SplitBuffer data, SplitBuffer work) const noexcept
{
    // Radix 2: sub-transforms of length 1 become 256 interleaved transforms of length 2.
    {
        constexpr int half = size / 2;
        const auto* __restrict inRe = data.real;
        const auto* __restrict inIm = data.imag;
        auto* __restrict outRe = work.real;
        auto* __restrict outIm = work.imag;

        for (int c = 0; c < half; ++c)
        {
            const auto aRe = inRe[c], aIm = inIm[c];
            const auto bRe = inRe[c + half], bIm = inIm[c + half];
            outRe[c] = aRe + bRe;
            outIm[c] = aIm + bIm;
            outRe[c + half] = aRe - bRe;
            outIm[c + half] = aIm - bIm;
        }
    }

    radix4Pass<2, isInverse> (work, data);
    radix4Pass<8, isInverse> (data, work);
    radix4Pass<32, isInverse> (work, data);
    lastRadix4Pass<isInverse> (data, work);
}

/*  One radix-4 step of the decimation in time. The input holds, for each residue c below
    count = size / subLength, the length-subLength transform of the samples c + count n, stored at
    [k count + c]. Four residues c', c' + count/4, ... combine into the transform of length
    4 subLength of residue c', stored at [k' count/4 + c'], with k' = k + subLength q. */
template <int subLength, bool isInverse>
void ComplexFft::radix4Pass (SplitBuffer in, SplitBuffer out) const noexcept
{
    constexpr int count = size / subLength;
    constexpr int newCount = count / 4;
    constexpr float sign = isInverse ? -1.0f : 1.0f;

    const auto* __restrict inRe = in.real;
    const auto* __restrict inIm = in.imag;
    auto* __restrict outRe = out.real;
    auto* __restrict outIm = out.imag;

    for (int k = 0; k < subLength; ++k)
    {
        const auto w1Re = twiddleReal[(size_t) (k * newCount)];
        const auto w1Im = sign * twiddleImag[(size_t) (k * newCount)];
        const auto w2Re = twiddleReal[(size_t) (2 * k * newCount)];
        const auto w2Im = sign * twiddleImag[(size_t) (2 * k * newCount)];
        const auto w3Re = twiddleReal[(size_t) (3 * k * newCount)];
        const auto w3Im = sign * twiddleImag[(size_t) (3 * k * newCount)];

        const auto* r0 = inRe + k * count;
        const auto* i0 = inIm + k * count;

        for (int c = 0; c < newCount; ++c)
        {
            const auto aRe = r0[c], aIm = i0[c];
            const auto xRe = r0[c + newCount], xIm = i0[c + newCount];
            const auto yRe = r0[c + 2 * newCount], yIm = i0[c + 2 * newCount];
            const auto zRe = r0[c + 3 * newCount], zIm = i0[c + 3 * newCount];

            const auto bRe = xRe * w1Re - xIm * w1Im, bIm = xRe * w1Im + xIm * w1Re;
            const auto cRe = yRe * w2Re - yIm * w2Im, cIm = yRe * w2Im + yIm * w2Re;
            const auto dRe = zRe * w3Re - zIm * w3Im, dIm = zRe * w3Im + zIm * w3Re;

            const auto sumAcRe = aRe + cRe, sumAcIm = aIm + cIm;
            const auto difAcRe = aRe - cRe, difAcIm = aIm - cIm;
            const auto sumBdRe = bRe + dRe, sumBdIm = bIm + dIm;
            // -i (b - d) forward, +i (b - d) inverse.
            const auto rotRe = sign * (bIm - dIm), rotIm = sign * (dRe - bRe);

            outRe[k * newCount + c] = sumAcRe + sumBdRe;
            outIm[k * newCount + c] = sumAcIm + sumBdIm;
            outRe[(k + subLength) * newCount + c] = difAcRe + rotRe;
            outIm[(k + subLength) * newCount + c] = difAcIm + rotIm;
            outRe[(k + 2 * subLength) * newCount + c] = sumAcRe - sumBdRe;
            outIm[(k + 2 * subLength) * newCount + c] = sumAcIm - sumBdIm;
            outRe[(k + 3 * subLength) * newCount + c] = difAcRe - rotRe;
            outIm[(k + 3 * subLength) * newCount + c] = difAcIm - rotIm;
        }
    }
}

/*  The last step has a single residue, so it runs over k instead, with its twiddles laid out per k. */
template <bool isInverse>
void ComplexFft::lastRadix4Pass (SplitBuffer in, SplitBuffer out) const noexcept
{
    constexpr float sign = isInverse ? -1.0f : 1.0f;

    const auto* __restrict inRe = in.real;
    const auto* __restrict inIm = in.imag;
    auto* __restrict outRe = out.real;
    auto* __restrict outIm = out.imag;
    const auto* __restrict twRe = lastPassReal.data();
    const auto* __restrict twIm = lastPassImag.data();

    for (int k = 0; k < quarter; ++k)
    {
        const auto aRe = inRe[4 * k], aIm = inIm[4 * k];
        const auto xRe = inRe[4 * k + 1], xIm = inIm[4 * k + 1];
        const auto yRe = inRe[4 * k + 2], yIm = inIm[4 * k + 2];
        const auto zRe = inRe[4 * k + 3], zIm = inIm[4 * k + 3];

        const auto w1Re = twRe[k], w1Im = sign * twIm[k];
        const auto w2Re = twRe[k + quarter], w2Im = sign * twIm[k + quarter];
        const auto w3Re = twRe[k + 2 * quarter], w3Im = sign * twIm[k + 2 * quarter];

        const auto bRe = xRe * w1Re - xIm * w1Im, bIm = xRe * w1Im + xIm * w1Re;
        const auto cRe = yRe * w2Re - yIm * w2Im, cIm = yRe * w2Im + yIm * w2Re;
        const auto dRe = zRe * w3Re - zIm * w3Im, dIm = zRe * w3Im + zIm * w3Re;

        const auto sumAcRe = aRe + cRe, sumAcIm = aIm + cIm;
        const auto difAcRe = aRe - cRe, difAcIm = aIm - cIm;
        const auto sumBdRe = bRe + dRe, sumBdIm = bIm + dIm;
        const auto rotRe = sign * (bIm - dIm), rotIm = sign * (dRe - bRe);

        outRe[k] = sumAcRe + sumBdRe;
        outIm[k] = sumAcIm + sumBdIm;
        outRe[k + quarter] = difAcRe + rotRe;
        outIm[k + quarter] = difAcIm + rotIm;
        outRe[k + 2 * quarter] = sumAcRe - sumBdRe;
        outIm[k + 2 * quarter] = sumAcIm - sumBdIm;
        outRe[k + 3 * quarter] = difAcRe - rotRe;
        outIm[k + 3 * quarter] = difAcIm - rotIm;
    }
}
