/*
 * Computes complex Fourier transforms in both directions on separate real and imaginary arrays.
 * prepare() fills two twiddle tables that every transform then only reads, so it has to run first.
 * forward() and inverse() share one templated path: transform() does a radix-2 pass from data into
 * work, and radix4Passes() then recurses at compile time, swapping the two buffers after each pass
 * until lastRadix4Pass() completes the full length. No pass works in place, so data and work must
 * not overlap, and callers must go on with the returned buffer.
 */
#include "pitchshift/ComplexFft.h"

#include "pitchshift/Simd.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

template <int transformSize>
void ComplexFft<transformSize>::prepare() noexcept
{
    // Three quarters of the circle are enough: the largest index a pass asks for is 3 k newCount
    // with k below subLength, which stays under 3 size / 4. For 512 points the last pass reaches 3
    // x 127 = 381 of 384 entries. Until this has run the tables hold zeros, which would wipe out
    // three of the four inputs of each butterfly.
    for (int k = 0; k < tableLength; ++k)
    {
        // The angle in double, rounded once; cosine and sine in single precision.
        const auto angle = (float) (-twoPi * (double) k / (double) size);
        twiddleReal[(size_t) k] = std::cos (angle);
        twiddleImag[(size_t) k] = std::sin (angle);
    }

    // The factor for j = 0 is always 1, so only three rows are kept. Row j - 1 starts at (j - 1)
    // quarter; with 512 points, entry 128 + 3 holds W[6], for j = 2 and k = 3.
    for (int j = 1; j <= 3; ++j)
    {
        for (int k = 0; k < quarter; ++k)
        {
            lastPassReal[(size_t) ((j - 1) * quarter + k)] = twiddleReal[(size_t) (j * k)];
            lastPassImag[(size_t) ((j - 1) * quarter + k)] = twiddleImag[(size_t) (j * k)];
        }
    }
}

template <int transformSize>
typename ComplexFft<transformSize>::SplitBuffer ComplexFft<transformSize>::forward (SplitBuffer data,
                                                                                    SplitBuffer work) const noexcept
{
    return transform<false> (data, work);
}

template <int transformSize>
typename ComplexFft<transformSize>::SplitBuffer ComplexFft<transformSize>::inverse (SplitBuffer data,
                                                                                    SplitBuffer work) const noexcept
{
    // Neither direction scales, so forward() followed by inverse() gives the input multiplied by
    // size, for instance by 512.
    return transform<true> (data, work);
}

//==============================================================================
namespace
{
using Float4::Vector;

/** One radix-4 butterfly on four lanes: b, c and d are twiddled, then the four-point DFT with
    -i (forward) or +i (inverse) as its root. */
template <bool isInverse>
inline void butterfly (Vector aRe, Vector aIm, Vector xRe, Vector xIm, Vector yRe, Vector yIm, Vector zRe, Vector zIm,
                       Vector w1Re, Vector w1Im, Vector w2Re, Vector w2Im, Vector w3Re, Vector w3Im, Vector* outRe,
                       Vector* outIm) noexcept
{
    const auto bRe = xRe * w1Re - xIm * w1Im, bIm = xRe * w1Im + xIm * w1Re;
    const auto cRe = yRe * w2Re - yIm * w2Im, cIm = yRe * w2Im + yIm * w2Re;
    const auto dRe = zRe * w3Re - zIm * w3Im, dIm = zRe * w3Im + zIm * w3Re;

    const auto sumAcRe = aRe + cRe, sumAcIm = aIm + cIm;
    const auto difAcRe = aRe - cRe, difAcIm = aIm - cIm;
    const auto sumBdRe = bRe + dRe, sumBdIm = bIm + dIm;
    // The difference b - d times the root: -i (x + iy) = y - ix forward, and +i (x + iy) = -y + ix
    // inverse. Swapping parts and signs does this without a multiplication.
    const auto rotRe = isInverse ? dIm - bIm : bIm - dIm;
    const auto rotIm = isInverse ? bRe - dRe : dRe - bRe;

    outRe[0] = sumAcRe + sumBdRe;
    outIm[0] = sumAcIm + sumBdIm;
    outRe[1] = difAcRe + rotRe;
    outIm[1] = difAcIm + rotIm;
    outRe[2] = sumAcRe - sumBdRe;
    outIm[2] = sumAcIm - sumBdIm;
    outRe[3] = difAcRe - rotRe;
    outIm[3] = difAcIm - rotIm;
}
} // namespace

template <int transformSize>
template <bool isInverse>
typename ComplexFft<transformSize>::SplitBuffer ComplexFft<transformSize>::transform (SplitBuffer data,
                                                                                      SplitBuffer work) const noexcept
{
    return Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;

            // Radix 2: sub-transforms of length 1 become size / 2 interleaved transforms of length 2.
            constexpr int half = size / 2;
            // Sample c pairs with sample c + half, and the only twiddle at this length is 1, so a
            // sum and a difference suffice. The sums land at [c] and the differences at [half +
            // c], the layout radix4Pass() expects for subLength 2.
            for (int c = 0; c < half; c += 4)
            {
                const auto aRe = load (data.real + c), aIm = load (data.imag + c);
                const auto bRe = load (data.real + c + half), bIm = load (data.imag + c + half);
                store (work.real + c, aRe + bRe);
                store (work.imag + c, aIm + bIm);
                store (work.real + c + half, aRe - bRe);
                store (work.imag + c + half, aIm - bIm);
            }

            // The first pass left its result in work, so the roles swap here and data becomes the
            // next output.
            return radix4Passes<2, isInverse> (work, data);
        });
}

template <int transformSize>
template <int subLength, bool isInverse>
typename ComplexFft<transformSize>::SplitBuffer ComplexFft<transformSize>::radix4Passes (SplitBuffer in,
                                                                                         SplitBuffer out) const noexcept
{
    // With 512 points subLength runs 2, 8, 32, 128 and the result ends in work; with 2048 points
    // one more pass follows and it ends in data.
    if constexpr (4 * subLength == size)
    {
        lastRadix4Pass<isInverse> (in, out);
        return out;
    }
    else
    {
        radix4Pass<subLength, isInverse> (in, out);
        return radix4Passes<4 * subLength, isInverse> (out, in);
    }
}

/*  One radix-4 step of the decimation in time. The input holds, for each residue c below
    count = size / subLength, the length-subLength transform of the samples c + count n, stored at
    [k count + c]. Four residues c', c' + count/4, ... combine into the transform of length
    4 subLength of residue c', stored at [k' count/4 + c'], with k' = k + subLength q. The residues
    are contiguous, so they fill the vector lanes. */
template <int transformSize>
template <int subLength, bool isInverse>
void ComplexFft<transformSize>::radix4Pass (SplitBuffer in, SplitBuffer out) const noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;
            constexpr int count = size / subLength;
            constexpr int newCount = count / 4;
            static_assert (newCount % 4 == 0, "the residues fill whole vectors");
            constexpr float sign = isInverse ? -1.0f : 1.0f;

            for (int k = 0; k < subLength; ++k)
            {
                // The twiddle depends on k alone, so one value serves all lanes of the row. For
                // 512 points, subLength 8 and k = 3, newCount is 16 and the entries are W[48],
                // W[96] and W[144]. The inverse uses the conjugates, hence the sign on the
                // imaginary parts.
                const auto w1Re = splat (twiddleReal[(size_t) (k * newCount)]);
                const auto w1Im = splat (sign * twiddleImag[(size_t) (k * newCount)]);
                const auto w2Re = splat (twiddleReal[(size_t) (2 * k * newCount)]);
                const auto w2Im = splat (sign * twiddleImag[(size_t) (2 * k * newCount)]);
                const auto w3Re = splat (twiddleReal[(size_t) (3 * k * newCount)]);
                const auto w3Im = splat (sign * twiddleImag[(size_t) (3 * k * newCount)]);

                const auto* r0 = in.real + k * count;
                const auto* i0 = in.imag + k * count;

                for (int c = 0; c < newCount; c += 4)
                {
                    Vector re[4], im[4];
                    butterfly<isInverse> (load (r0 + c), load (i0 + c), load (r0 + c + newCount),
                                          load (i0 + c + newCount), load (r0 + c + 2 * newCount),
                                          load (i0 + c + 2 * newCount), load (r0 + c + 3 * newCount),
                                          load (i0 + c + 3 * newCount), w1Re, w1Im, w2Re, w2Im, w3Re, w3Im, re, im);

                    // The four outputs go to rows subLength apart. In the same example q = 2
                    // writes from (3 + 16) x 16 = 304 on, a place whose input is still unread,
                    // which is why in and out must differ.
                    for (int q = 0; q < 4; ++q)
                    {
                        store (out.real + (k + q * subLength) * newCount + c, re[q]);
                        store (out.imag + (k + q * subLength) * newCount + c, im[q]);
                    }
                }
            }
        });
}

/*  The last step has a single residue, so it runs over k instead: four consecutive k are loaded
    together and transposed, and the twiddles are laid out per k. */
template <int transformSize>
template <bool isInverse>
void ComplexFft<transformSize>::lastRadix4Pass (SplitBuffer in, SplitBuffer out) const noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;
            const auto sign = splat (isInverse ? -1.0f : 1.0f);
            const auto* twRe = lastPassReal.data();
            const auto* twIm = lastPassImag.data();

            for (int k = 0; k < quarter; k += 4)
            {
                auto aRe = load (in.real + 4 * k), xRe = load (in.real + 4 * k + 4);
                auto yRe = load (in.real + 4 * k + 8), zRe = load (in.real + 4 * k + 12);
                auto aIm = load (in.imag + 4 * k), xIm = load (in.imag + 4 * k + 4);
                auto yIm = load (in.imag + 4 * k + 8), zIm = load (in.imag + 4 * k + 12);
                // Before this each vector holds the four residues of one k; afterwards each holds
                // one residue for four consecutive k, as the butterfly needs.
                transpose (aRe, xRe, yRe, zRe);
                transpose (aIm, xIm, yIm, zIm);

                Vector re[4], im[4];
                butterfly<isInverse> (aRe, aIm, xRe, xIm, yRe, yIm, zRe, zIm, load (twRe + k), sign * load (twIm + k),
                                      load (twRe + k + quarter), sign * load (twIm + k + quarter),
                                      load (twRe + k + 2 * quarter), sign * load (twIm + k + 2 * quarter), re, im);

                for (int q = 0; q < 4; ++q)
                {
                    store (out.real + k + q * quarter, re[q]);
                    store (out.imag + k + q * quarter, im[q]);
                }
            }
        });
}

// The template bodies are visible only here, so another size needs its own line. It must be 2 x
// 4^n: 1024, for instance, would reach newCount = 2 and stop at the static_assert.
template class ComplexFft<512>;
template class ComplexFft<2048>;
