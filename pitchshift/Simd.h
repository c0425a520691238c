#pragma once

/** The vector types and helpers of the spectral work, and the choice of instruction set it runs on.

    Lanes: Float4 holds four floats in one SIMD register (SSE on x86-64, NEON on ARM) and Float8 eight
    (one AVX register in the wide build, two SSE or NEON registers in the baseline one), through the
    generic vector extension that GCC and Clang share; loads and stores need no alignment. Anything
    else falls back to the same operations lane by lane.

    Dispatch: on x86-64 each function of the per-frame work is built twice, for the baseline
    instruction set (SSE2, so the program runs on any x86-64) and for AVX2 with FMA (x86-64-v3), by
    handing its body to Simd::run(). The variant is chosen once per process from the features the
    C library reports usable, so masking them (glibc.cpu.hwcaps in GLIBC_TUNABLES) selects the baseline
    on any machine. The wide variant fuses multiplies and adds, which changes results only in their last
    bits. Elsewhere, with older compilers, and where the whole build already targets AVX2, there is one
    build and Simd::run() just runs the body. */

#include <cmath>
#include <cstring>

#if defined(__SSE__)
  #include <xmmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
  #include <arm_neon.h>
#endif

#if defined(__x86_64__) && ! defined(__AVX2__)        \
    && ((defined(__clang__) && __clang_major__ >= 12) \
        || (! defined(__clang__) && defined(__GNUC__) && __GNUC__ >= 11))
  #define QUORLE_HAS_WIDE_VARIANT 1
// The C library's feature header spells its return type _Bool, which Clang's C++ does not know.
  #if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
    #if defined(__clang__)
      #define _Bool bool
      #include <sys/platform/x86.h>
      #undef _Bool
    #else
      #include <sys/platform/x86.h>
    #endif
  #endif
#else
  #define QUORLE_HAS_WIDE_VARIANT 0
#endif

/** Marks a helper of the vector functions: always inlined, so that it is part of each variant and
    its vectors never cross a call whose ABI differs between the two. */
#define QUORLE_ALWAYS_INLINE __attribute__ ((always_inline)) inline

/** Marks a lambda inside a vector function as noexcept and always inlined. A lambda is a function of
    its own, which the compiler builds for the baseline only and may leave as a call; inlined, it is
    part of each variant. (GCC and Clang take the attribute on either side of noexcept only.) */
#if defined(__clang__)
  #define QUORLE_INLINE_LAMBDA __attribute__ ((always_inline)) noexcept
#else
  #define QUORLE_INLINE_LAMBDA noexcept __attribute__ ((always_inline))
#endif

// The eight-lane helpers take and return 32-byte vectors, which the baseline build passes differently
// from the wide one. They are always inlined (above), so no such vector crosses a call, and the
// compiler's warning that one would (reported where they are used) is silenced for every includer.
#pragma GCC diagnostic ignored "-Wpsabi"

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

/** Rounds each lane to the nearest whole number, halves away from zero (a value within a unit in the
    last place below a half may round up), for |x| below 2^22. */
inline Vector roundToWhole (Vector x) noexcept
{
    const auto half = select (x < splat (0.0f), splat (-0.5f), splat (0.5f));
    return __builtin_convertvector(__builtin_convertvector(x + half, Mask), Vector);
}

/** Cosine and sine of each lane, for |x| below a few thousand radians: the angle is reduced by
    multiples of pi / 2 in three parts (exact products) and the quarter-turn polynomials of Cephes
    give each within a few units in the last place. */
inline void cosSin (Vector x, Vector& cosine, Vector& sine) noexcept
{
    const auto quarterTurns = roundToWhole (x * splat (0.636619772f));
    const auto z = ((x - quarterTurns * splat (1.5703125f)) - quarterTurns * splat (4.837512969970703125e-4f))
                 - quarterTurns * splat (7.54978995489188216e-8f);
    const auto z2 = z * z;
    const auto s =
        z + z * z2 * (splat (-1.6666654611e-1f) + z2 * (splat (8.3321608736e-3f) + z2 * splat (-1.9515295891e-4f)));
    const auto c = splat (1.0f) - splat (0.5f) * z2
                 + z2 * z2
                       * (splat (4.166664568298827e-2f)
                          + z2 * (splat (-1.388731625493765e-3f) + z2 * splat (2.443315711809948e-5f)));

    // Quadrant q of the turn: (cos, sin) = (c, s), (-s, c), (-c, -s), (s, -c).
    const auto quadrant = __builtin_convertvector(quarterTurns, Mask) & Mask { 3, 3, 3, 3 };
    const auto isOdd = (quadrant & Mask { 1, 1, 1, 1 }) != Mask {};
    const auto negatesCosine = (quadrant == Mask { 1, 1, 1, 1 }) | (quadrant == Mask { 2, 2, 2, 2 });
    const auto negatesSine = (quadrant & Mask { 2, 2, 2, 2 }) != Mask {};
    const auto cosineMagnitude = select (isOdd, s, c);
    const auto sineMagnitude = select (isOdd, c, s);
    cosine = select (negatesCosine, -cosineMagnitude, cosineMagnitude);
    sine = select (negatesSine, -sineMagnitude, sineMagnitude);
}

/** The angle of each lane's point (x, y), as std::atan2 (y, x) gives it, to within 3e-7 radians
    (where y is zero and x negative the angle may come out as pi or -pi); 0 at the origin. The
    smaller of |x| and |y| over the larger is taken to [0, tan (pi / 8)] through atan (1) and given
    to the arctangent polynomial of Cephes; the octant then sets the angle. */
inline Vector angleOf (Vector y, Vector x) noexcept
{
    const auto zero = splat (0.0f);
    const auto absX = select (x < zero, -x, x);
    const auto absY = select (y < zero, -y, y);
    const auto isSteep = absY > absX;
    const auto larger = select (isSteep, absY, absX);
    const auto smaller = select (isSteep, absX, absY);
    const auto isOrigin = larger == zero;
    const auto ratio = smaller / select (isOrigin, splat (1.0f), larger);

    const auto isUpperHalf = ratio > splat (0.41421356f);
    const auto reduced = select (isUpperHalf, (ratio - splat (1.0f)) / (ratio + splat (1.0f)), ratio);
    const auto z = reduced * reduced;
    const auto polynomial =
        (((splat (8.05374449538e-2f) * z - splat (1.38776856032e-1f)) * z + splat (1.99777106478e-1f)) * z
         - splat (3.33329491539e-1f))
            * z * reduced
        + reduced;
    auto angle = select (isUpperHalf, splat (0.78539816f), zero) + polynomial;

    angle = select (isSteep, splat (1.57079633f) - angle, angle);
    angle = select (x < zero, splat (3.14159265f) - angle, angle);
    angle = select (y < zero, -angle, angle);
    return select (isOrigin, zero, angle);
}

/** One bit per lane of a comparison result, lane 0 in bit 0. */
inline int bitsOf (Mask mask) noexcept
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps ((Vector) mask);
#else
    const auto bits = mask & Mask { 1, 2, 4, 8 };
    return bits[0] | bits[1] | bits[2] | bits[3];
#endif
}

/** The natural logarithm of each lane, for positive, finite, normal x. x is split into 2^e m with
    m in [sqrt (1/2), sqrt (2)), and log m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172, is
    summed in double precision to its z^7 / 15 term (z = s^2; the rest is below 4e-14 of it) and
    rounded once: each lane is the float nearest the logarithm unless that lies within a ten
    thousandth of a unit in the last place of a halfway point. */
inline Vector logOf (Vector x) noexcept
{
    using Double4 = double __attribute__ ((vector_size (32)));
    const auto bits = (Mask) x;
    const auto mantissaBits = bits & Mask { 0x7fffff, 0x7fffff, 0x7fffff, 0x7fffff };
    // All bits set where the mantissa lies above sqrt (2), which is then halved.
    const auto isHalved = mantissaBits > Mask { 0x3504f3, 0x3504f3, 0x3504f3, 0x3504f3 };
    const auto exponent = ((bits >> 23) & Mask { 0xff, 0xff, 0xff, 0xff }) - Mask { 127, 127, 127, 127 } - isHalved;
    const auto mantissa = (Vector) (mantissaBits
                                    | (Mask { 0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000 }
                                       + (isHalved & Mask { -0x800000, -0x800000, -0x800000, -0x800000 })));

    const auto m = __builtin_convertvector(mantissa, Double4);
    const auto s = (m - 1.0) / (m + 1.0);
    const auto z = s * s;
    const auto series =
        ((((((1.0 / 15.0) * z + 1.0 / 13.0) * z + 1.0 / 11.0) * z + 1.0 / 9.0) * z + 1.0 / 7.0) * z + 1.0 / 5.0) * z
        + 1.0 / 3.0;
    const auto twiceS = s + s;
    const auto logarithm =
        __builtin_convertvector(exponent, Double4) * 0.69314718055994530942 + (twiceS + twiceS * z * series);
    return __builtin_convertvector(logarithm, Vector);
}

/** The square root of each lane, correctly rounded. */
inline Vector squareRoot (Vector x) noexcept
{
#if defined(__SSE__)
    return (Vector) _mm_sqrt_ps ((__m128) x);
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return (Vector) vsqrtq_f32 ((float32x4_t) x);
#else
    return Vector { std::sqrt (x[0]), std::sqrt (x[1]), std::sqrt (x[2]), std::sqrt (x[3]) };
#endif
}

/** The processor's estimate of 1 / sqrt (x) for a positive, finite x, to about 12 bits; times
    newtonFactor() it comes within three units in the last place. Neither needs the divider or
    the square root unit, so both are short and free of their queue. */
inline float inverseSquareRootEstimate (float x) noexcept
{
#if defined(__SSE__)
    return _mm_cvtss_f32 (_mm_rsqrt_ss (_mm_set_ss (x)));
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return vrsqrtes_f32 (x);
#else
    return 1.0f / std::sqrt (x);
#endif
}

/** inverseSquareRootEstimate() of each lane, the same estimate as for one value. */
inline Vector inverseSquareRootEstimate (Vector x) noexcept
{
#if defined(__SSE__)
    return (Vector) _mm_rsqrt_ps ((__m128) x);
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return (Vector) vrsqrteq_f32 ((float32x4_t) x);
#else
    return splat (1.0f) / squareRoot (x);
#endif
}

/** One Newton step for an estimate of 1 / sqrt (x): the factor that refines it. */
template <typename Value>
inline Value newtonFactor (Value x, Value estimate) noexcept
{
    return 1.5f - 0.5f * x * estimate * estimate;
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

namespace Float8
{
using Vector = float __attribute__ ((vector_size (32)));
/** Lane-wise comparison results: all bits set where true. */
using Mask = int __attribute__ ((vector_size (32)));

QUORLE_ALWAYS_INLINE Vector load (const float* source) noexcept
{
    Vector v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

QUORLE_ALWAYS_INLINE void store (float* destination, const Vector& v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

QUORLE_ALWAYS_INLINE Vector splat (float x) noexcept
{
    return Vector { x, x, x, x, x, x, x, x };
}

QUORLE_ALWAYS_INLINE Vector largerOf (const Vector& a, const Vector& b) noexcept
{
    return a > b ? a : b;
}

/** One bit per lane of a comparison result, lane 0 in bit 0. */
QUORLE_ALWAYS_INLINE int bitsOf (const Mask& mask) noexcept
{
    return Float4::bitsOf (__builtin_shufflevector (mask, mask, 0, 1, 2, 3))
         | Float4::bitsOf (__builtin_shufflevector (mask, mask, 4, 5, 6, 7)) << 4;
}
} // namespace Float8

namespace Simd
{
enum class InstructionSet
{
    /** SSE2 on x86-64; whatever the build targets elsewhere. */
    baseline,
    /** AVX2 with FMA and the rest of x86-64-v3. */
    wide
};

/** The instruction set the vector functions run on in this process, chosen at the first call. */
inline InstructionSet activeInstructionSet() noexcept
{
#if QUORLE_HAS_WIDE_VARIANT
    static const auto active = []
    {
  #if defined(CPU_FEATURE_ACTIVE)
        // The C library's view, which honours the features masked through its tunables.
        const auto isWide = CPU_FEATURE_ACTIVE (AVX2) && CPU_FEATURE_ACTIVE (FMA) && CPU_FEATURE_ACTIVE (BMI1)
                         && CPU_FEATURE_ACTIVE (BMI2) && CPU_FEATURE_ACTIVE (F16C) && CPU_FEATURE_ACTIVE (LZCNT)
                         && CPU_FEATURE_ACTIVE (MOVBE);
  #else
        __builtin_cpu_init();
        const auto isWide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")
                         && __builtin_cpu_supports ("bmi") && __builtin_cpu_supports ("bmi2");
  #endif
        return isWide ? InstructionSet::wide : InstructionSet::baseline;
    }();
    return active;
#else
    return InstructionSet::baseline;
#endif
}

// GCC clones the wide variant from the body it has already optimised for the baseline, as the wide build
// has always been made; its own resolver then takes the clone from the processor's features, which run()
// has checked against the C library's first. Clang clones no templates, so it builds the wide variant
// for its target from the start.
#if QUORLE_HAS_WIDE_VARIANT && defined(__clang__)
  #define QUORLE_WIDE_VARIANT __attribute__ ((target ("arch=x86-64-v3")))
#elif QUORLE_HAS_WIDE_VARIANT
  #define QUORLE_WIDE_VARIANT __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
  #define QUORLE_WIDE_VARIANT
#endif

/** body() built for the wide instruction set; only called where activeInstructionSet() is wide. */
template <typename Body>
QUORLE_WIDE_VARIANT auto runWide (const Body& body) noexcept
{
    // A copy of the body's captures, held in registers like the arguments of a plain function.
    auto variant = body;
    return variant();
}

/** body() built for the baseline. */
template <typename Body>
auto runBaseline (const Body& body) noexcept
{
    auto variant = body;
    return variant();
}

/** Runs body(), a lambda marked QUORLE_INLINE_LAMBDA that holds a whole vector function, in the variant
    built for the active instruction set, and returns what it returns. The body captures the function's
    arguments by value ([=], references by reference), so that the compiler treats them as it treats the
    arguments themselves. The choice is one predictable branch on a value fixed for the process. */
template <typename Body>
QUORLE_ALWAYS_INLINE auto run (const Body& body) noexcept
{
    if constexpr (QUORLE_HAS_WIDE_VARIANT)
        if (activeInstructionSet() == InstructionSet::wide)
            return runWide (body);

    return runBaseline (body);
}
} // namespace Simd
