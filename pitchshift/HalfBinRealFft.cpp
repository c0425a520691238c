/*
 * Computes a real transform at half-integer bins through a complex FFT of half the length. In the
 * forward direction, even and odd samples become real and imaginary parts, a twiddle shifts the
 * bins by half a bin, and the FFT output is separated by combining each bin with its mirror. The
 * inverse runs the same steps backwards with conjugated twiddles. Both directions share the
 * twiddle tables, which prepare() must fill first, and the same two work buffers, so one object
 * cannot run two transforms at once.
 */
#include "pitchshift/HalfBinRealFft.h"

#include "pitchshift/Simd.h"

#include <cmath>

namespace
{
constexpr double pi = 3.1415926535897932384626433832795;
} // namespace

template <int frameLength>
void HalfBinRealFft<frameLength>::prepare() noexcept
{
    complexFft.prepare();

    // The FFT of size / 2 points turns sample pair m by 2m k / size, while bin k + 0.5 needs m (2k
    // + 1) / size. These factors supply the missing m / size of a turn: for size 1024, m = 256
    // gives a quarter turn back, about (0, -1).
    for (int m = 0; m < halfSize; ++m)
    {
        const auto angle = (float) (-2.0 * pi * (double) m / (double) size);
        preTwiddleReal[(size_t) m] = std::cos (angle);
        preTwiddleImag[(size_t) m] = std::sin (angle);
    }

    // Runs to size / 4 inclusive, as the middle pair in both directions reads the last entry.
    for (int k = 0; k < postLength; ++k)
    {
        // The extra -pi / 2 is the factor -i. It cancels the i that the odd samples picked up as
        // imaginary parts.
        const auto angle = (float) (-2.0 * pi * ((double) k + 0.5) / (double) size - pi / 2.0);
        postTwiddleReal[(size_t) k] = std::cos (angle);
        postTwiddleImag[(size_t) k] = std::sin (angle);
    }

    bufferA.fill (0.0f);
    bufferB.fill (0.0f);
}

template <int frameLength>
void HalfBinRealFft<frameLength>::forward (const float* frame, std::complex<float>* spectrum) noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;
            using SplitBuffer = typename ComplexFft<halfSize>::SplitBuffer;
            // Real parts fill the first half of each buffer and imaginary parts the second.
            SplitBuffer a { bufferA.data(), bufferA.data() + halfSize };
            SplitBuffer b { bufferB.data(), bufferB.data() + halfSize };
            const auto* preRe = preTwiddleReal.data();
            const auto* preIm = preTwiddleImag.data();

            // Pack even and odd samples into one complex sequence and pre-twiddle it.
            for (int m = 0; m < halfSize; m += 4)
            {
                Vector x, y;
                deinterleave (load (frame + 2 * m), load (frame + 2 * m + 4), x, y);
                const auto twRe = load (preRe + m), twIm = load (preIm + m);
                store (a.real + m, x * twRe - y * twIm);
                store (a.imag + m, x * twIm + y * twRe);
            }

            // The frame has been read completely by now. The result is taken from the returned z,
            // not assumed to be in a or b.
            const auto z = complexFft.forward (a, b);

            // Separate the two halves of the spectrum: A = Z[k], B = conj Z[size/2 - 1 - k]; X[k] = E + T2 D and
            // X[size/2 - 1 - k] = conj (E - T2 D). Four k at a time, then the middle pair once more on its own.
            auto* x = reinterpret_cast<float*> (spectrum);
            const auto half = splat (0.5f);

            for (int k = 0; k < postLength - 1; k += 4)
            {
                // Lowest bin of the mirrored block. For size 1024 and k = 0 it is 508, and
                // reversing bins 508 to 511 pairs 511 with 0, 510 with 1 and so on.
                const auto mirror = halfSize - 4 - k;
                const auto aRe = load (z.real + k), aIm = load (z.imag + k);
                const auto bRe = reversed (load (z.real + mirror)), bIm = -reversed (load (z.imag + mirror));
                const auto twRe = load (postTwiddleReal.data() + k), twIm = load (postTwiddleImag.data() + k);

                // E is the spectrum of the even samples and D is i times that of the odd ones.
                const auto eRe = (aRe + bRe) * half, eIm = (aIm + bIm) * half;
                const auto dRe = (aRe - bRe) * half, dIm = (aIm - bIm) * half;
                const auto tdRe = twRe * dRe - twIm * dIm;
                const auto tdIm = twRe * dIm + twIm * dRe;

                Vector first, second;
                interleave (eRe + tdRe, eIm + tdIm, first, second);
                store (x + 2 * k, first);
                store (x + 2 * k + 4, second);

                // The minus sign conjugates, and the reversal puts the mirrored bins back in
                // ascending order.
                interleave (reversed (eRe - tdRe), reversed (-(eIm - tdIm)), first, second);
                store (x + 2 * mirror, first);
                store (x + 2 * mirror + 4, second);
            }

            {
                // For size 1024 this is k = 256 with mirror 255. The last vector step has already
                // written both bins with the roles swapped, so the values agree up to rounding.
                constexpr int k = postLength - 1;
                constexpr int mirror = halfSize - 1 - k;
                const auto aRe = z.real[k], aIm = z.imag[k];
                const auto bRe = z.real[mirror], bIm = -z.imag[mirror];
                const auto twRe = postTwiddleReal[k], twIm = postTwiddleImag[k];

                const auto eRe = (aRe + bRe) * 0.5f, eIm = (aIm + bIm) * 0.5f;
                const auto dRe = (aRe - bRe) * 0.5f, dIm = (aIm - bIm) * 0.5f;
                const auto tdRe = twRe * dRe - twIm * dIm;
                const auto tdIm = twRe * dIm + twIm * dRe;

                x[2 * k] = eRe + tdRe;
                x[2 * k + 1] = eIm + tdIm;
                x[2 * mirror] = eRe - tdRe;
                x[2 * mirror + 1] = -(eIm - tdIm);
            }
        });
}

template <int frameLength>
void HalfBinRealFft<frameLength>::inverse (const std::complex<float>* spectrum, float* frame) noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;
            using SplitBuffer = typename ComplexFft<halfSize>::SplitBuffer;
            SplitBuffer a { bufferA.data(), bufferA.data() + halfSize };
            SplitBuffer b { bufferB.data(), bufferB.data() + halfSize };
            // std::complex stores its parts adjacently, so bin k is x[2k] and x[2k + 1].
            const auto* x = reinterpret_cast<const float*> (spectrum);

            // Recombine the two halves of the spectrum into one complex sequence (no factor 0.5 here):
            // S = A + conj B, D = A - conj B, Z[k] = S + conj (T2) D, Z[size/2 - 1 - k] = conj (S - conj (T2) D).
            for (int k = 0; k < postLength - 1; k += 4)
            {
                const auto mirror = halfSize - 4 - k;
                Vector aRe, aIm, mirrorRe, mirrorIm;
                deinterleave (load (x + 2 * k), load (x + 2 * k + 4), aRe, aIm);
                deinterleave (load (x + 2 * mirror), load (x + 2 * mirror + 4), mirrorRe, mirrorIm);
                const auto bRe = reversed (mirrorRe), bIm = -reversed (mirrorIm);
                const auto twRe = load (postTwiddleReal.data() + k), twIm = load (postTwiddleImag.data() + k);

                // S and D are twice the E and D of forward(). That 2 and the size / 2 of the
                // unscaled half-length FFT make up the overall gain of size: a sample of 1.0
                // returns as 1024 at the live length.
                const auto sRe = aRe + bRe, sIm = aIm + bIm;
                const auto dRe = aRe - bRe, dIm = aIm - bIm;
                // Multiplies by the conjugate of T2, hence the signs opposite to those in
                // forward().
                const auto tdRe = twRe * dRe + twIm * dIm;
                const auto tdIm = twRe * dIm - twIm * dRe;

                store (a.real + k, sRe + tdRe);
                store (a.imag + k, sIm + tdIm);
                store (a.real + mirror, reversed (sRe - tdRe));
                store (a.imag + mirror, reversed (-(sIm - tdIm)));
            }

            {
                constexpr int k = postLength - 1;
                constexpr int mirror = halfSize - 1 - k;
                const auto aRe = x[2 * k], aIm = x[2 * k + 1];
                const auto bRe = x[2 * mirror], bIm = -x[2 * mirror + 1];
                const auto twRe = postTwiddleReal[k], twIm = postTwiddleImag[k];

                const auto sRe = aRe + bRe, sIm = aIm + bIm;
                const auto dRe = aRe - bRe, dIm = aIm - bIm;
                const auto tdRe = twRe * dRe + twIm * dIm;
                const auto tdIm = twRe * dIm - twIm * dRe;

                // Reads come from the spectrum, not from a, so writing this pair a second time
                // does not apply the twiddle twice.
                a.real[k] = sRe + tdRe;
                a.imag[k] = sIm + tdIm;
                a.real[mirror] = sRe - tdRe;
                a.imag[mirror] = -(sIm - tdIm);
            }

            // Every element of a must be filled before this call.
            const auto z = complexFft.inverse (a, b);

            // Unpack: y[2m] + i y[2m + 1] = z[m] conj (T1[m]).
            for (int m = 0; m < halfSize; m += 4)
            {
                const auto zRe = load (z.real + m), zIm = load (z.imag + m);
                const auto twRe = load (preTwiddleReal.data() + m), twIm = load (preTwiddleImag.data() + m);
                Vector first, second;
                interleave (zRe * twRe + zIm * twIm, zIm * twRe - zRe * twIm, first, second);
                store (frame + 2 * m, first);
                store (frame + 2 * m + 4, second);
            }
        });
}

// The member definitions are visible only here, so another frame length needs its own line. It
// must be a multiple of 16, as the paired loops take size / 4 bins in fours.
template class HalfBinRealFft<1024>;
template class HalfBinRealFft<4096>;
