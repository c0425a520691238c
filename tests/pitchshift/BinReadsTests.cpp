/*
 * Checks reads at fractional positions between bins, which interpolate linearly and fade to zero
 * over one bin beyond either end. Two adapters with the same static functions, one reading
 * position by position and one reading four lanes at once, let a typed fixture run one table of
 * expected values through both paths. A further test sweeps finely across the range and requires
 * the two paths to agree without a tolerance. The table pins down the right values, the sweep only
 * the agreement.
 */
#include "pitchshift/BinReads.h"
#include "pitchshift/PaddedBins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using BinReads::Complex;
constexpr int binCount = 16;

/** Reads of the same field through one code path, four positions at a time. */
struct ScalarReads
{
    static std::array<float, 4> floats (const PaddedBins<float>& field, const std::array<float, 4>& at)
    {
        std::array<float, 4> values {};
        for (size_t lane = 0; lane < 4; ++lane)
            values[lane] = BinReads::readAt (field.bins(), at[lane], binCount);
        return values;
    }

    static std::array<Complex, 4> complexes (const PaddedBins<Complex>& field, const std::array<float, 4>& at)
    {
        std::array<Complex, 4> values {};
        for (size_t lane = 0; lane < 4; ++lane)
            values[lane] = BinReads::readAt (field.bins(), at[lane], binCount);
        return values;
    }
};

struct FourLaneReads
{
    // The location depends on the positions and the bin count alone, so float and complex fields
    // can both be read with it.
    static BinReads::Location4 locate (const std::array<float, 4>& at)
    {
        return BinReads::locate (Float4::load (at.data()), binCount);
    }

    static std::array<float, 4> floats (const PaddedBins<float>& field, const std::array<float, 4>& at)
    {
        std::array<float, 4> values {};
        Float4::store (values.data(), BinReads::readAt4 (field.bins(), locate (at)));
        return values;
    }

    static std::array<Complex, 4> complexes (const PaddedBins<Complex>& field, const std::array<float, 4>& at)
    {
        // The vector read returns real and imaginary parts in separate vectors, so they are stored
        // apart and paired again lane by lane.
        Float4::Vector re, im;
        BinReads::readAt4 (field.bins(), locate (at), re, im);
        std::array<float, 4> real {}, imag {};
        Float4::store (real.data(), re);
        Float4::store (imag.data(), im);
        std::array<Complex, 4> values {};
        for (size_t lane = 0; lane < 4; ++lane)
            values[lane] = { real[lane], imag[lane] };
        return values;
    }
};

template <typename Reads>
class BinReadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Bin k holds 1 + k (and i (2 + 3k)), so every interpolation has a distinct answer.
        floats->clear();
        // Clearing comes before filling, or it would wipe the bins. Reads just past the first and
        // last bin blend with the pads, which have to be zero: 15.5 gives 0.5 x 16 + 0.5 x 0 = 8.
        complexes->clear();
        for (int k = 0; k < binCount; ++k)
        {
            floats->bins()[k] = 1.0f + (float) k;
            complexes->bins()[k] = { 1.0f + (float) k, 2.0f + 3.0f * (float) k };
        }
    }

    std::unique_ptr<PaddedBins<float>> floats = std::make_unique<PaddedBins<float>>();
    std::unique_ptr<PaddedBins<Complex>> complexes = std::make_unique<PaddedBins<Complex>>();
};

using ReadPaths = ::testing::Types<ScalarReads, FourLaneReads>;
TYPED_TEST_SUITE (BinReadsTest, ReadPaths);

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

/** Positions and the real part they read: inside, at the edges (the pads read zero), outside. */
struct ReadCase
{
    float position;
    float expected;
};

// clang-format off
constexpr ReadCase readTable[] = {
    { 0.0f, 1.0f },        { 0.25f, 1.25f },      { 3.5f, 4.5f },              { 7.0f, 8.0f },
    { 14.75f, 15.75f },    { 15.0f, 16.0f },      { 15.5f, 8.0f },             { 15.999f, 16.0f * 0.001f },
    { -0.5f, 0.5f },       { -0.999f, 0.001f },   { -1.0f, 0.0f },             { -7.3f, 0.0f },
    { 16.0f, 0.0f },       { 16.2f, 0.0f },       { 1.0e9f, 0.0f },            { -1.0e9f, 0.0f },
    { nan, 0.0f },         { infinity, 0.0f },    { -infinity, 0.0f },         { 9.875f, 10.875f },
};
// clang-format on
} // namespace

TYPED_TEST (BinReadsTest, readsInterpolateInsideAndGiveZeroOutside)
{
    static_assert (std::size (readTable) % 4 == 0, "whole groups of four lanes");
    for (size_t first = 0; first < std::size (readTable); first += 4)
    {
        // Each line of the table fills one group, so in the last one NaN and both infinities share
        // a vector with 9.875, which still has to read 10.875.
        std::array<float, 4> positions {};
        for (size_t lane = 0; lane < 4; ++lane)
            positions[lane] = readTable[first + lane].position;

        const auto floatValues = TypeParam::floats (*this->floats, positions);
        const auto complexValues = TypeParam::complexes (*this->complexes, positions);

        for (size_t lane = 0; lane < 4; ++lane)
        {
            const auto& row = readTable[first + lane];
            SCOPED_TRACE (row.position);
            EXPECT_NEAR (floatValues[lane], row.expected, 1.0e-5f);
            EXPECT_NEAR (complexValues[lane].real(), row.expected, 1.0e-5f);

            // The imaginary part is 2 + 3k inside: 3 x real - 1 wherever both bins are inside.
            const auto t = row.position - std::floor (row.position);
            // Inside, 3.5 reads 4.5, and 3 x 4.5 - 1 = 12.5. Below zero only bin 0 (2) counts,
            // with weight t: -0.5 gives 1. Above 15 only bin 15 (2 + 45 = 47) counts, with weight
            // 1 - t: 15.5 gives 23.5. The check for zero has to come before these two, since t is
            // NaN for NaN and infinite positions.
            const auto expectedImag = row.position >= 0.0f && row.position <= 15.0f ? 3.0f * row.expected - 1.0f
                                    : row.expected == 0.0f                          ? 0.0f
                                    : row.position < 0.0f                           ? 2.0f * t
                                                                                    : 47.0f * (1.0f - t);
            EXPECT_NEAR (complexValues[lane].imag(), expectedImag, 1.0e-4f);
        }
    }
}

/** The vector path is bit for bit the scalar one, on a dense sweep across the whole range. */
TEST (BinReads, fourLaneReadsEqualScalarReadsBitForBit)
{
    auto floats = std::make_unique<PaddedBins<float>>();
    auto complexes = std::make_unique<PaddedBins<Complex>>();
    for (int k = 0; k < binCount; ++k)
    {
        // These values do not lie on a straight line and their products are inexact, so a
        // difference in rounding between the paths can show.
        floats->bins()[k] = std::sin (0.7f * (float) k) + 0.1f;
        complexes->bins()[k] = { std::cos (1.3f * (float) k), std::sin (0.4f * (float) k) };
    }

    // Each step takes four neighbouring positions 0.0137 apart, about 73 to a bin, from -2 up to
    // about 18, so the sweep crosses both edges and the zero region beyond them.
    for (auto position = -2.0f; position < (float) binCount + 2.0f; position += 4.0f * 0.0137f)
    {
        const std::array<float, 4> at { position, position + 0.0137f, position + 2.0f * 0.0137f,
                                        position + 3.0f * 0.0137f };
        const auto scalarFloats = ScalarReads::floats (*floats, at);
        const auto laneFloats = FourLaneReads::floats (*floats, at);
        const auto scalarComplexes = ScalarReads::complexes (*complexes, at);
        const auto laneComplexes = FourLaneReads::complexes (*complexes, at);

        for (size_t lane = 0; lane < 4; ++lane)
        {
            SCOPED_TRACE (at[lane]);
            ASSERT_EQ (scalarFloats[lane], laneFloats[lane]);
            ASSERT_EQ (scalarComplexes[lane], laneComplexes[lane]);
        }
    }
}
