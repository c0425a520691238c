#pragma once

#include "pitchshift/ComplexMath.h"
#include "pitchshift/Simd.h"

#include <cstring>

/** Linear interpolation in a padded per-bin field (PaddedBins) at fractional bin positions, one at a
    time and four at a time. Both read a position s as (field[i0 + 1] - field[i0]) x t + field[i0]
    with i0 = floor (s) and t = s - i0; bins outside 0 .. binCount - 1 read as zero, and so does any
    position outside (-1, binCount), NaN included. The four-lane reads give the same values as the
    scalar ones, bit for bit. */
namespace BinReads
{
using ComplexMath::Complex;

/** floor (x) for |x| well inside the int range. */
inline int floorToInt (float x) noexcept
{
    const auto i = (int) x;
    return (float) i > x ? i - 1 : i;
}

/** True for positions whose interpolated read can be non-zero; also keeps NaN and huge positions
    away from the integer conversion. */
inline bool isInBinRange (float position, int binCount) noexcept
{
    return position > -1.0f && position < (float) binCount;
}

/** Reads a padded per-bin field at a fractional bin. */
template <typename Value>
inline Value readAt (const Value* field, float position, int binCount) noexcept
{
    if (! isInBinRange (position, binCount))
        return Value {};

    const auto i0 = floorToInt (position);
    return ComplexMath::lerp (field[i0], field[i0 + 1], position - (float) i0);
}

//==============================================================================
using Float4::Vector;

/** Where four fractional positions fall: the bin below each and the fraction above it. Positions
    outside (-1, binCount) read bin -1 (a zero pad) with fraction 0, that is zero. */
struct Location4
{
    Vector fraction;
    int below[4];

    /** The location of positions + bins for a shift down by whole bins (bins below zero): the
        fractions stay and the bins move. Exact for positions inside (-bins, binCount). */
    Location4 movedBy (int bins) const noexcept
    {
        return { fraction, { below[0] + bins, below[1] + bins, below[2] + bins, below[3] + bins } };
    }
};

inline Location4 locate (Vector positions, int binCount) noexcept
{
    using namespace Float4;
    const auto inRange = (positions > splat (-1.0f)) & (positions < splat ((float) binCount));
    const auto clamped = select (inRange, positions, splat (-1.0f));

    const auto truncated = __builtin_convertvector(__builtin_convertvector(clamped, Mask), Vector);
    const auto floored = select (truncated > clamped, truncated - splat (1.0f), truncated);
    const auto below = __builtin_convertvector(floored, Mask);

    Location4 location;
    location.fraction = select (inRange, clamped - floored, splat (0.0f));
    for (int lane = 0; lane < 4; ++lane)
        location.below[lane] = below[lane];
    return location;
}

/** A location kept as its fractions and bins, four bins' worth at each index, and read back. */
inline void storeLocation4 (const Location4& at, float* fractions, int* below) noexcept
{
    Float4::store (fractions, at.fraction);
    std::memcpy (below, at.below, sizeof (at.below));
}

inline Location4 loadLocation4 (const float* fractions, const int* below) noexcept
{
    Location4 at;
    at.fraction = Float4::load (fractions);
    std::memcpy (at.below, below, sizeof (at.below));
    return at;
}

inline Vector lerp4 (Vector lo, Vector hi, Vector t) noexcept
{
    return (hi - lo) * t + lo;
}

/** Four floats from each location's bin on, transposed: lane by lane the first floats in v0, the
    second in v1, and so on. */
template <typename Value>
inline void loadAt4 (const Value* field, const Location4& at, Vector& v0, Vector& v1, Vector& v2, Vector& v3) noexcept
{
    v0 = Float4::load (reinterpret_cast<const float*> (field + at.below[0]));
    v1 = Float4::load (reinterpret_cast<const float*> (field + at.below[1]));
    v2 = Float4::load (reinterpret_cast<const float*> (field + at.below[2]));
    v3 = Float4::load (reinterpret_cast<const float*> (field + at.below[3]));
    Float4::transpose (v0, v1, v2, v3);
}

/** Interpolated reads of a padded float field at four locations. */
inline Vector readAt4 (const float* field, const Location4& at) noexcept
{
    Vector v0, v1, v2, v3;
    loadAt4 (field, at, v0, v1, v2, v3);
    return lerp4 (v0, v1, at.fraction);
}

/** Interpolated reads of a padded complex field at four locations, as real and imaginary parts,
    and (readWithEnergyAt4) the same interpolation of the two bins' squared magnitudes. Each
    lane's two neighbouring bins are four consecutive floats. */
inline void readAt4 (const Complex* field, const Location4& at, Vector& re, Vector& im) noexcept
{
    Vector reLo, imLo, reHi, imHi;
    loadAt4 (field, at, reLo, imLo, reHi, imHi);
    re = lerp4 (reLo, reHi, at.fraction);
    im = lerp4 (imLo, imHi, at.fraction);
}

inline void readWithEnergyAt4 (const Complex* field, const Location4& at, Vector& re, Vector& im,
                               Vector& energy) noexcept
{
    Vector reLo, imLo, reHi, imHi;
    loadAt4 (field, at, reLo, imLo, reHi, imHi);
    re = lerp4 (reLo, reHi, at.fraction);
    im = lerp4 (imLo, imHi, at.fraction);
    energy = lerp4 (reLo * reLo + imLo * imLo, reHi * reHi + imHi * imHi, at.fraction);
}

/** The complex values of a field at four bins, as real and imaginary parts, and back. */
inline void gather4 (const Complex* field, const int* bins, Vector& re, Vector& im) noexcept
{
    using Pair = float __attribute__ ((vector_size (8)));
    Pair pairs[4];
    for (int lane = 0; lane < 4; ++lane)
        std::memcpy (&pairs[lane], field + bins[lane], sizeof (Pair));
    Float4::deinterleave (__builtin_shufflevector (pairs[0], pairs[1], 0, 1, 2, 3),
                          __builtin_shufflevector (pairs[2], pairs[3], 0, 1, 2, 3), re, im);
}

inline void scatter4 (Complex* field, const int* bins, Vector re, Vector im) noexcept
{
    for (int lane = 0; lane < 4; ++lane)
        field[bins[lane]] = { re[lane], im[lane] };
}

/** Four consecutive complex values as real and imaginary parts, and back. */
inline void loadComplex4 (const Complex* source, Vector& re, Vector& im) noexcept
{
    const auto* f = reinterpret_cast<const float*> (source);
    Float4::deinterleave (Float4::load (f), Float4::load (f + 4), re, im);
}

inline void storeComplex4 (Complex* destination, Vector re, Vector im) noexcept
{
    auto* f = reinterpret_cast<float*> (destination);
    Vector first, second;
    Float4::interleave (re, im, first, second);
    Float4::store (f, first);
    Float4::store (f + 4, second);
}

/** a x conj (b) and a x b on four lanes. */
inline void timesConjugate4 (Vector aRe, Vector aIm, Vector bRe, Vector bIm, Vector& re, Vector& im) noexcept
{
    re = aRe * bRe + aIm * bIm;
    im = aIm * bRe - aRe * bIm;
}

inline void times4 (Vector aRe, Vector aIm, Vector bRe, Vector bIm, Vector& re, Vector& im) noexcept
{
    re = aRe * bRe - aIm * bIm;
    im = aRe * bIm + aIm * bRe;
}
} // namespace BinReads
