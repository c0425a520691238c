#pragma once

#include <cstring>

/** Four floats in one SIMD register (SSE on x86-64, NEON on ARM), through the compiler's generic
    vector extension. Loads and stores need no alignment. */
namespace Float4
{
typedef float Vector __attribute__ ((vector_size (16)));
typedef int Mask __attribute__ ((vector_size (16)));

inline Vector load (const float* source) noexcept
{
    Vector v;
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

inline Vector reversed (Vector v) noexcept
{
    return __builtin_shuffle (v, Mask { 3, 2, 1, 0 });
}

/** Transposes four vectors that hold four consecutive groups of four values each. */
inline void transpose (Vector& a, Vector& b, Vector& c, Vector& d) noexcept
{
    const auto ab0 = __builtin_shuffle (a, b, Mask { 0, 4, 1, 5 });
    const auto ab1 = __builtin_shuffle (a, b, Mask { 2, 6, 3, 7 });
    const auto cd0 = __builtin_shuffle (c, d, Mask { 0, 4, 1, 5 });
    const auto cd1 = __builtin_shuffle (c, d, Mask { 2, 6, 3, 7 });
    a = __builtin_shuffle (ab0, cd0, Mask { 0, 1, 4, 5 });
    b = __builtin_shuffle (ab0, cd0, Mask { 2, 3, 6, 7 });
    c = __builtin_shuffle (ab1, cd1, Mask { 0, 1, 4, 5 });
    d = __builtin_shuffle (ab1, cd1, Mask { 2, 3, 6, 7 });
}

/** Splits two vectors of interleaved pairs into their first and second elements. */
inline void deinterleave (Vector first, Vector second, Vector& even, Vector& odd) noexcept
{
    even = __builtin_shuffle (first, second, Mask { 0, 2, 4, 6 });
    odd = __builtin_shuffle (first, second, Mask { 1, 3, 5, 7 });
}

/** The inverse of deinterleave(). */
inline void interleave (Vector even, Vector odd, Vector& first, Vector& second) noexcept
{
    first = __builtin_shuffle (even, odd, Mask { 0, 4, 1, 5 });
    second = __builtin_shuffle (even, odd, Mask { 2, 6, 3, 7 });
}
} // namespace Float4
