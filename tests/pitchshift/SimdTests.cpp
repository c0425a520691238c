#include "pitchshift/Simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** Angles where a reduction by quarter turns goes wrong first: the quadrant edges and the octant
    midpoints, negative and positive, out to the largest rotations the shifter forms (below 200
    radians), and a spread of random angles. */
std::vector<float> testAngles()
{
    std::vector<float> angles { 0.0f, 1.0e-30f, -1.0e-30f, 1.0e-4f, -1.0e-4f, 100.0f, -100.0f, 200.0f, -200.0f };
    for (int n = -130; n <= 130; ++n)
        for (const auto part : { -0.5f, -0.25f, 0.0f, 0.25f, 0.5f })
            for (const auto nudge : { -1.0e-5f, 0.0f, 1.0e-5f })
                angles.push_back (((float) n + part) * 1.5707964f + nudge);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> spread (-200.0f, 200.0f);
    for (int i = 0; i < 4000; ++i)
        angles.push_back (spread (random));
    return angles;
}
} // namespace

TEST (Float4, cosSinMatchesTheDoublePrecisionFunctionsToAUnitInTheLastPlaceOfOne)
{
    const auto angles = testAngles();
    for (size_t i = 0; i + 4 <= angles.size(); i += 4)
    {
        Float4::Vector cosine, sine;
        Float4::cosSin (Float4::load (angles.data() + i), cosine, sine);

        for (int lane = 0; lane < 4; ++lane)
        {
            const auto x = (double) angles[i + (size_t) lane];
            SCOPED_TRACE (testing::Message() << "angle " << x);
            ASSERT_NEAR (cosine[lane], std::cos (x), 1.2e-7);
            ASSERT_NEAR (sine[lane], std::sin (x), 1.2e-7);
        }
    }
}

TEST (Float4, angleOfMatchesTheDoublePrecisionArcTangentInEveryOctant)
{
    // The axes, the diagonals and the octant edges of every quadrant at several scales, the origin,
    // and random points over a wide range of magnitudes.
    std::vector<std::pair<float, float>> points { { 0.0f, 0.0f } };
    for (const auto scale : { 1.0e-20f, 1.0f, 3.0e5f })
        for (const auto& [x, y] : std::vector<std::pair<float, float>> { { 1.0f, 0.0f },
                                                                         { 0.0f, 1.0f },
                                                                         { -1.0f, 0.0f },
                                                                         { 0.0f, -1.0f },
                                                                         { 1.0f, 1.0f },
                                                                         { -1.0f, 1.0f },
                                                                         { -1.0f, -1.0f },
                                                                         { 1.0f, -1.0f },
                                                                         { 1.0f, 0.41421356f },
                                                                         { 0.41421356f, -1.0f },
                                                                         { -1.0f, 0.4142136f },
                                                                         { -0.4142135f, -1.0f },
                                                                         { 2.0f, 1.0e-7f },
                                                                         { -2.0f, 1.0e-7f } })
            points.push_back ({ scale * x, scale * y });

    std::mt19937 random (9);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f), exponent (-30.0f, 30.0f);
    for (int i = 0; i < 4000; ++i)
        points.push_back (
            { unit (random) * std::exp2 (exponent (random)), unit (random) * std::exp2 (exponent (random)) });
    while (points.size() % 4 != 0)
        points.push_back ({ 1.0f, 2.0f });

    for (size_t i = 0; i < points.size(); i += 4)
    {
        Float4::Vector x, y;
        for (int lane = 0; lane < 4; ++lane)
        {
            x[lane] = points[i + (size_t) lane].first;
            y[lane] = points[i + (size_t) lane].second;
        }
        const auto angles = Float4::angleOf (y, x);

        for (int lane = 0; lane < 4; ++lane)
        {
            SCOPED_TRACE (testing::Message() << "x " << x[lane] << ", y " << y[lane]);
            // Pi and -pi are the same direction.
            auto error = (double) angles[lane] - std::atan2 ((double) y[lane], (double) x[lane]);
            error -= 6.283185307179586 * std::round (error / 6.283185307179586);
            ASSERT_NEAR (error, 0.0, 3.0e-7);
        }
    }
}

TEST (Float4, logOfIsTheFloatNearestTheLogarithm)
{
    // Powers of two and their neighbours, both sides of the split at sqrt (2) in every binade, the
    // neighbours of one, the ends of the normal range, and random positive normal floats.
    std::vector<float> values { 1.0e-30f, 1.0f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max() };
    for (int exponent = -126; exponent <= 127; ++exponent)
    {
        const auto power = std::ldexp (1.0f, exponent);
        const auto root = std::ldexp (1.41421356f, exponent);
        for (const auto x : { power, root })
            for (const auto toward : { 0.0f, std::numeric_limits<float>::infinity() })
                values.push_back (std::nextafter (x, toward));
        values.push_back (power);
        values.push_back (root);
    }
    for (int step = 1; step <= 64; ++step)
        values.push_back (1.0f + (float) step * std::numeric_limits<float>::epsilon());

    std::mt19937 random (13);
    std::uniform_int_distribution<std::uint32_t> normalBits (0x00800000u, 0x7f7fffffu);
    for (int i = 0; i < 200000; ++i)
    {
        const auto bits = normalBits (random);
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        values.push_back (x);
    }
    values.erase (std::remove_if (values.begin(), values.end(), [] (float x) { return ! std::isnormal (x); }),
                  values.end());
    while (values.size() % 4 != 0)
        values.push_back (2.0f);

    for (size_t i = 0; i < values.size(); i += 4)
    {
        const auto logarithms = Float4::logOf (Float4::load (values.data() + i));
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto x = values[i + (size_t) lane];
            SCOPED_TRACE (testing::Message() << "x " << x);
            const auto exact = std::log ((double) x);
            const auto result = logarithms[lane];
            if (exact == 0.0)
            {
                ASSERT_EQ (result, 0.0f);
                continue;
            }
            // Within half a unit in the last place, but for a rounding within a ten thousandth of one.
            const auto magnitude = std::abs (result);
            const auto unit = (double) std::nextafter (magnitude, std::numeric_limits<float>::infinity()) - magnitude;
            ASSERT_LE (std::abs ((double) result - exact), 0.5001 * unit);
        }
    }
}

TEST (Float4, roundToWholeRoundsHalvesAwayFromZero)
{
    const float values[] = { -2.5f, -1.5f, -0.75f, -0.25f, 0.25f, 0.75f, 1.5f, 2.5f, 1000.4f, -1000.6f, 0.0f, -0.0f };
    for (size_t i = 0; i < std::size (values); i += 4)
    {
        const auto rounded = Float4::roundToWhole (Float4::load (values + i));
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ (rounded[lane], std::round (values[i + (size_t) lane])) << values[i + (size_t) lane];
    }
}

TEST (Float4, inverseSquareRootWithItsNewtonFactorIsWithinThreeUnitsInTheLastPlace)
{
    // Every binade of the normal range the gains of the frequency prediction can meet, from far
    // below its smallest squared magnitude to far above any spectrum's, and the ends of each.
    std::mt19937 random (17);
    std::uniform_real_distribution<float> mantissa (1.0f, 2.0f);
    auto worst = 0.0;
    for (int exponent = -100; exponent <= 100; ++exponent)
    {
        std::vector<float> values { std::ldexp (1.0f, exponent), std::nextafter (std::ldexp (2.0f, exponent), 0.0f) };
        for (int i = 0; i < 2000; ++i)
            values.push_back (std::ldexp (mantissa (random), exponent));

        for (const auto x : values)
        {
            const auto estimate = Float4::inverseSquareRootEstimate (x);
            const auto result = (double) (estimate * Float4::newtonFactor (x, estimate));
            const auto exact = 1.0 / std::sqrt ((double) x);
            // A unit in the last place of a float near the exact value.
            const auto unit = std::ldexp (1.0, std::ilogb (exact) - 23);
            worst = std::max (worst, std::abs (result - exact) / unit);
            ASSERT_LE (std::abs (result - exact), 3.0 * unit) << "x " << x;
        }
    }
    RecordProperty ("worstUnitsInTheLastPlace", std::to_string (worst));
}

//==============================================================================
TEST (Float8, lanesLoadStoreCompareAndReportInOrder)
{
    // Each lane on its own: a NaN in either operand, equal lanes, signed zeros and the float range's ends.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto big = std::numeric_limits<float>::max();
    const float a[] = { 1.0f, -2.0f, nan, 3.0f, 0.0f, big, -big, 5.0f };
    const float b[] = { 2.0f, -3.0f, 1.0f, nan, -0.0f, 1.0f, 0.0f, 5.0f };

    float larger[8];
    Float8::store (larger, Float8::largerOf (Float8::load (a), Float8::load (b)));
    const auto greater = Float8::bitsOf (Float8::load (a) > Float8::load (b));
    for (int lane = 0; lane < 8; ++lane)
    {
        SCOPED_TRACE (testing::Message() << "lane " << lane);
        // As a > b ? a : b takes them one at a time.
        const auto expected = a[lane] > b[lane] ? a[lane] : b[lane];
        EXPECT_TRUE (std::memcmp (&larger[lane], &expected, sizeof (float)) == 0) << larger[lane] << " " << expected;
        EXPECT_EQ ((greater >> lane) & 1, a[lane] > b[lane] ? 1 : 0);
    }

    float splat[8];
    Float8::store (splat, Float8::splat (-0.5f));
    EXPECT_EQ (std::vector<float> (splat, splat + 8), std::vector<float> (8, -0.5f));
}

namespace
{
/** x * x - y in the variant Simd::run() picks. With y the rounded square of x, the wide variant fuses
    the product into the difference and leaves its rounding error; the baseline rounds it away to 0. */
float squareResidual (float x, float y) noexcept
{
    return Simd::run ([=]() QUORLE_INLINE_LAMBDA { return x * x - y; });
}

volatile float residualProbe = 1.0f + 0x1.0p-12f;

/** The residual the active variant leaves for a value whose square does not fit a float. */
float probeResidual() noexcept
{
    const float x = residualProbe;
    const volatile float y = x * x;
    return squareResidual (x, y);
}

bool processorHasWideInstructions() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
} // namespace

TEST (SimdDispatch, runsTheVariantOfTheInstructionSetItReports)
{
    const auto active = Simd::activeInstructionSet();
    RecordProperty ("instructionSet", active == Simd::InstructionSet::wide ? "wide" : "baseline");
    if (! processorHasWideInstructions())
    {
        EXPECT_EQ (active, Simd::InstructionSet::baseline);
    }

#if defined(__OPTIMIZE__) && QUORLE_HAS_WIDE_VARIANT
    // Unoptimised builds fuse no products, so only an optimised one shows which code ran.
    EXPECT_EQ (probeResidual() != 0.0f, active == Simd::InstructionSet::wide) << probeResidual();
#endif
    EXPECT_EQ (Simd::run ([]() QUORLE_INLINE_LAMBDA { return 42; }), 42);
}

// Run by the suite with GLIBC_TUNABLES masking AVX2 and FMA (tests/CMakeLists.txt), beside the
// pitch shifter's tests, which then check the baseline variant against their plain loops.
TEST (SimdMasked, runsTheBaselineWhereTheCLibraryMasksAvx2AndFma)
{
    if (! processorHasWideInstructions())
        GTEST_SKIP() << "the processor has no AVX2 and FMA to mask";

    EXPECT_EQ (Simd::activeInstructionSet(), Simd::InstructionSet::baseline);
    EXPECT_EQ (probeResidual(), 0.0f);
}
