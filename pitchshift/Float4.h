#pragma once

#include <cstring>

/** Four floats in one SIMD register (SSE on x86-64, NEON on ARM), through the generic vector
    extension that GCC and Clang share. Loads and stores need no alignment. */
namespace Float4
{
using Vector = float __attribute__ ((vector_size (16)));
/** Lane-wise comparison results: all bits set where true. */
using Mask = int __attribute__ ((vector_size (16)));

inline Vector load (const float* source) noexcept
{
    Vector v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

inline Mask loadInts (const int* source) noexcept
{
    Mask v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

inline void store (float* destination, Vector v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

inline Vector splat (float x) noexcept
{
    return Vector { x, x, x, x };
}

/** Lane by lane: a where the mask is set, b elsewhere. */
inline Vector select (Mask mask, Vector a, Vector b) noexcept
{
    return (Vector) (((Mask) a & mask) | ((Mask) b & ~mask));
}

inline Vector reversed (Vector v) noexcept
{
    return __builtin_shufflevector (v, v, 3, 2, 1, 0);
}

/** Transposes four vectors that hold four consecutive groups of four values each. */
inline void transpose (Vector& a, Vector& b, Vector& c, Vector& d) noexcept
{
    const auto ab0 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
    const auto ab1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const auto cd0 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const auto cd1 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
}

/** Splits two vectors of interleaved pairs into their first and second elements. */
inline void deinterleave (Vector first, Vector second, Vector& even, Vector& odd) noexcept
{
    even = __builtin_shufflevector (first, second, 0, 2, 4, 6);
    odd = __builtin_shufflevector (first, second, 1, 3, 5, 7);
}

/** The inverse of deinterleave(). */
inline void interleave (Vector even, Vector odd, Vector& first, Vector& second) noexcept
{
    first = __builtin_shufflevector (even, odd, 0, 4, 1, 5);
    second = __builtin_shufflevector (even, odd, 2, 6, 3, 7);
}
} // namespace Float4
