/*
 * Runs FrequencyMap::build() over named sets of peaks and checks the source bin and slope it
 * writes for every output bin. A set reaches build() through the fixture, which returns the filled
 * array to the test body. One group of tests compares that array, within a tolerance, with a
 * smoothstep map worked out in double. The other group demands the same float bits as plain scalar
 * loops, and uses peak lists that fall, coincide or leave the spectrum.
 */
#include "pitchshift/FrequencyMap.h"
#include "pitchshift/Simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
/** A set of peaks (input bin, output bin) and the spectrum size they are mapped over. */
struct PeakSet
{
    // Also becomes the test's name suffix through the lambdas below, so within a suite it must be
    // unique and a valid GoogleTest name.
    const char* name;
    std::vector<PitchPeak> peaks;
    int binCount;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo (const PeakSet& set, std::ostream* os)
{
    *os << set.name;
}

/** The map's offset from output to input bin at output position x, in double: the first peak's
    offset below it, the last one's above it, and a smoothstep between neighbours. */
struct ReferenceMap
{
    // Held by reference, so the list must outlive the map. The methods expect output positions in
    // rising order.
    const std::vector<PitchPeak>& peaks;

    static double offsetOf (const PitchPeak& p) { return (double) p.inputBin - (double) p.outputBin; }

    double offset (double x) const
    {
        // Reads front(), so the list must not be empty; the test handles the empty set before it
        // gets here.
        if (x <= peaks.front().outputBin)
            return offsetOf (peaks.front());
        for (size_t p = 1; p < peaks.size(); ++p)
        {
            const auto& a = peaks[p - 1];
            const auto& b = peaks[p];
            // The first upper peak beyond x picks the segment. An x exactly on a peak falls
            // through to the next segment, where w is 0 and the peak's own offset results.
            if (x < b.outputBin)
            {
                // With peaks 12 -> 10 and 52 -> 40 the offsets are 2 and 12. At x = 25, w is 0.5,
                // the smoothstep weight is 0.5 and the offset is 7, so output bin 25 reads input
                // bin 32.
                const auto w = (x - a.outputBin) / ((double) b.outputBin - a.outputBin);
                return offsetOf (a) + (3.0 - 2.0 * w) * w * w * (offsetOf (b) - offsetOf (a));
            }
        }
        return offsetOf (peaks.back());
    }

    // Derivative of x + offset (x). It is 1 outside the segments and also at the peaks, where w (1
    // - w) vanishes. For the peaks 12 -> 10 and 52 -> 40 it reaches 1 + 1.5 * 10 / 30 = 1.5
    // halfway.
    double slope (double x) const
    {
        for (size_t p = 1; p < peaks.size(); ++p)
        {
            const auto& a = peaks[p - 1];
            const auto& b = peaks[p];
            if (x > a.outputBin && x < b.outputBin)
            {
                const auto span = (double) b.outputBin - a.outputBin;
                const auto w = (x - a.outputBin) / span;
                return 1.0 + 6.0 * w * (1.0 - w) * (offsetOf (b) - offsetOf (a)) / span;
            }
        }
        return 1.0;
    }
};

class FrequencyMapTest : public ::testing::TestWithParam<PeakSet>
{
protected:
    std::vector<BinSource> build() const
    {
        PeakPicker::Peaks peaks;
        for (const auto& p : GetParam().peaks)
            peaks.push_back (p);

        // The filler is far from any expected value, so a bin that build() leaves unwritten fails
        // the comparison.
        std::vector<BinSource> sources ((size_t) GetParam().binCount, BinSource { -99.0f, -99.0f });
        FrequencyMap::build (peaks, sources.data(), GetParam().binCount);
        return sources;
    }
};

/** Where a peak at input bin c lands when lowered by half a step. */
PitchPeak lowered (float inputBin)
{
    // Scales the position half a bin above the index, then takes the half bin off again: 40.3
    // gives 0.94387 * 40.8 - 0.5, about 38.01.
    const auto factor = (float) std::pow (2.0, (double) (-1.0f / 12.0f));
    return { inputBin, factor * (inputBin + 0.5f) - 0.5f };
}
} // namespace

TEST_P (FrequencyMapTest, everyBinFollowsTheOffsetsOfTheSurroundingPeaks)
{
    const auto& set = GetParam();
    const auto sources = build();

    for (int k = 0; k < set.binCount; ++k)
    {
        SCOPED_TRACE (k);
        if (set.peaks.empty())
        {
            // Without peaks the map must be the exact identity, hence no tolerance.
            EXPECT_EQ (sources[(size_t) k].sourceBin, (float) k);
            EXPECT_EQ (sources[(size_t) k].slope, 1.0f);
            continue;
        }

        // The bins from the last peak's truncated position on keep its offset, even the one just
        // below a fractional position.
        const ReferenceMap reference { set.peaks };
        const auto last = set.peaks.back();
        // For a last peak at 94.4 the tail starts at bin 94; for one at 515 over 512 bins no bin
        // belongs to it.
        const auto isTail = (double) k >= std::trunc ((double) last.outputBin);
        const auto offset = isTail ? ReferenceMap::offsetOf (last) : reference.offset (k);
        const auto slope = isTail ? 1.0 : reference.slope (k);

        // build() yields floats and the reference doubles, so the allowance grows with the size of
        // the offset: 3.0e-4 for an offset of 2.
        EXPECT_NEAR (sources[(size_t) k].sourceBin, (double) k + offset, 1.0e-4 * (1.0 + std::abs (offset)));
        EXPECT_NEAR (sources[(size_t) k].slope, slope, 1.0e-4 * (1.0 + std::abs (slope)));
    }
}

TEST_P (FrequencyMapTest, aPeakAtAWholeOutputBinTakesItsOwnInputBin)
{
    const auto& set = GetParam();
    const auto sources = build();

    for (const auto& peak : set.peaks)
    {
        const auto bin = (int) peak.outputBin;
        // Only a peak exactly on a bin of the spectrum has a bin to look up. The cast turns -0.6
        // into 0, which differs from -0.6 and is skipped; 515 is whole but past the top of 512
        // bins.
        if ((float) bin != peak.outputBin || bin < 0 || bin >= set.binCount)
            continue;
        SCOPED_TRACE (bin);
        EXPECT_NEAR (sources[(size_t) bin].sourceBin, peak.inputBin, 1.0e-4f);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (PeakSets, FrequencyMapTest, ::testing::Values (
    PeakSet { "NoPeaks", {}, 512 },
    PeakSet { "OnePeak", { lowered (40.3f) }, 512 },
    PeakSet { "OnePeakInTheStudioSpectrum", { lowered (161.2f) }, 2048 },
    PeakSet { "TwoPeaksWholeBins", { { 12.0f, 10.0f }, { 52.0f, 40.0f } }, 512 },
    PeakSet { "HarmonicSeries", { lowered (1.6f), lowered (3.7f), lowered (5.8f), lowered (7.9f), lowered (10.0f),
                                  lowered (12.1f) }, 512 },
    PeakSet { "ShrinkingOffset", { { 30.0f, 20.0f }, { 31.0f, 29.0f }, { 80.0f, 79.5f } }, 512 },
    PeakSet { "FractionalLastPeak", { { 20.0f, 18.3f }, { 100.0f, 94.4f } }, 512 },
    PeakSet { "FirstPeakBelowZero", { { 0.2f, -0.6f }, { 9.0f, 8.0f } }, 512 },
    PeakSet { "LastPeakAboveTheTop", { { 300.0f, 280.0f }, { 530.0f, 515.0f } }, 512 },
    PeakSet { "ManyPeaksStudio", { lowered (10.5f), lowered (21.0f), lowered (31.5f), lowered (42.0f),
                                   lowered (420.0f), lowered (1900.0f) }, 2048 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

TEST (FrequencyMap, fractionalLastPeakHandsTheBinBelowItToTheTail)
{
    PeakPicker::Peaks peaks;
    peaks.push_back ({ 20.0f, 18.3f });
    peaks.push_back ({ 100.0f, 94.4f });
    std::vector<BinSource> sources (512);
    FrequencyMap::build (peaks, sources.data(), 512);

    // Bin 94 lies before the peak at 94.4 but takes its constant offset, not the smoothstep.
    EXPECT_FLOAT_EQ (sources[94].sourceBin, 94.0f + 5.6f);
    // The smoothstep would give a slope of about 1.0016 here, so exact equality tells the two
    // apart.
    EXPECT_EQ (sources[94].slope, 1.0f);
    // Bin 93 is still on the smoothstep, with a slope near 1.0056, which pins the start of the
    // tail to bin 94.
    EXPECT_NE (sources[93].slope, 1.0f);
}

//==============================================================================
namespace
{
/** The map as plain loops over the head, each segment's bins in turn and the tail, every bin written
    by the last of them that covers it, whatever order the peaks come in. build() must give the same
    bits; this is built for the same instruction sets, so that both contract the same products. */
void buildSegmentBySegment (const PeakPicker::Peaks& peaks, BinSource* sources, int binCount)
{
    Simd::run (
        [=, &peaks]() QUORLE_INLINE_LAMBDA
        {
            // Limits the result to -1..binCount before converting, so a far-off position never
            // overflows the int. -0.6 gives 0, while -5.5 gives -1, which the loops treat as below
            // the first bin.
            const auto ceilToBin = [binCount] (float x) {
                return x >= (float) binCount ? binCount : x > -1.0f ? (int) std::ceil (x) : -1;
            };
            const auto& first = peaks.front();
            for (int k = 0; k < std::min (ceilToBin (first.outputBin), binCount); ++k)
                sources[k] = { (first.inputBin - first.outputBin) + (float) k, 1.0f };

            for (int p = 1; p < peaks.size(); ++p)
            {
                const auto& a = peaks[p - 1];
                const auto& b = peaks[p];
                // Zero for equal output positions, which makes 1 / span infinite, but then both
                // ceilings agree and the loop has no bins to use it on.
                const auto span = b.outputBin - a.outputBin;
                // Evaluated left to right in float; regrouping the terms could change the last
                // bit. For 12 -> 10 and 52 -> 40 it is 10.
                const auto delta = b.inputBin - b.outputBin - a.inputBin + a.outputBin;
                // Empty when the output position falls. A later segment may rewrite lower bins:
                // with peaks at 18.3, 17 and 40, the head fills bins 0 to 18 and the last segment
                // then overwrites 17 and 18.
                for (int k = std::max (ceilToBin (a.outputBin), 0); k < std::min (ceilToBin (b.outputBin), binCount);
                     ++k)
                {
                    // Multiplying by the reciprocal can round differently from dividing by span,
                    // and the test compares bits, so the form matters.
                    const auto w = ((float) k - a.outputBin) * (1.0f / span);
                    sources[k] = { (3.0f - 2.0f * w) * (w * w) * delta + ((float) k + (a.inputBin - a.outputBin)),
                                   6.0f * w * (1.0f - w) * (delta / span) + 1.0f };
                }
            }

            const auto& last = peaks.back();
            // Truncates where the segments round up, so a last peak at 94.4 takes over bin 94.
            // Running last, the tail also overrides earlier segments when the final position
            // falls, as from 58.5 to 30.
            const auto tail = last.outputBin >= (float) binCount ? binCount
                            : last.outputBin > 0.0f              ? (int) last.outputBin
                                                                 : 0;
            for (int k = tail; k < binCount; ++k)
                sources[k] = { (float) k + (last.inputBin - last.outputBin), 1.0f };
        });
}

std::uint32_t bitsOf (float x)
{
    // Comparing the bits tells 0.0 from -0.0 and lets identical NaNs match, which == on floats
    // does not; memcpy reads them without breaking the aliasing rules.
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

/** Peaks every two to six input bins over the whole spectrum, as noise gives them, lowered by a half
    step with centres up to half a bin off the bins. */
std::vector<PitchPeak> noiseLikePeaks (int binCount, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> gap (2, 6);
    std::uniform_real_distribution<float> offset (-0.5f, 0.5f);
    std::vector<PitchPeak> peaks;
    // Gaps of at least 2 with centres at most 0.5 off keep the peaks in rising order.
    for (int k = 1; k < binCount; k += gap (generator))
        peaks.push_back (lowered ((float) k + offset (generator)));
    return peaks;
}

/** Segments of every length from none to well past a block, with changing offsets. */
std::vector<PitchPeak> segmentsOfEveryLength()
{
    std::vector<PitchPeak> peaks;
    auto position = 2.3f;
    for (int length = 0; length <= 20; ++length)
    {
        // The offset cycles through 0 to 0.4, so neighbouring segments differ in delta. The extra
        // 0.25 per step shifts the fractional part; the first two peaks, 2.3 and 2.55, share the
        // ceiling 3 and enclose no bin.
        peaks.push_back ({ position + 0.1f * (float) (length % 5), position });
        position += (float) length + 0.25f;
    }
    return peaks;
}

// A suite of its own keeps these sets away from the tests against ReferenceMap, which relies on
// rising output positions.
class FrequencyMapBlocksTest : public FrequencyMapTest
{
};
} // namespace

TEST_P (FrequencyMapBlocksTest, givesTheBitsOfThePlainLoopsOverEachSegment)
{
    const auto& set = GetParam();
    PeakPicker::Peaks peaks;
    for (const auto& p : set.peaks)
        peaks.push_back (p);

    std::vector<BinSource> expected ((size_t) set.binCount, BinSource { -99.0f, -99.0f });
    // Reads the first and last peak, so each set of this suite needs at least one.
    buildSegmentBySegment (peaks, expected.data(), set.binCount);
    const auto sources = build();

    for (int k = 0; k < set.binCount; ++k)
    {
        SCOPED_TRACE (k);
        // A failed bit comparison prints only integers, so the floats are added to the message.
        EXPECT_EQ (bitsOf (sources[(size_t) k].sourceBin), bitsOf (expected[(size_t) k].sourceBin))
            << sources[(size_t) k].sourceBin << " vs " << expected[(size_t) k].sourceBin;
        EXPECT_EQ (bitsOf (sources[(size_t) k].slope), bitsOf (expected[(size_t) k].slope))
            << sources[(size_t) k].slope << " vs " << expected[(size_t) k].slope;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (EdgeCases, FrequencyMapBlocksTest, ::testing::Values (
    PeakSet { "OnePeakBelowZero", { { 0.5f, -3.2f } }, 512 },
    PeakSet { "OnePeakAboveTheTop", { { 520.0f, 530.5f } }, 512 },
    PeakSet { "PeaksBelowZero", { { 0.1f, -5.5f }, { 0.8f, -2.0f }, { 2.0f, 0.3f }, { 5.0f, 4.0f }, { 9.0f, 8.5f } }, 512 },
    PeakSet { "PeaksAboveTheTop", { { 505.0f, 500.2f }, { 515.0f, 509.7f }, { 530.0f, 515.0f }, { 540.0f, 600.0f } }, 512 },
    PeakSet { "EqualOutputPositions", { { 10.0f, 10.2f }, { 11.0f, 10.2f }, { 12.0f, 10.2f }, { 30.0f, 28.0f } }, 512 },
    PeakSet { "EqualCeilings", { { 10.0f, 10.1f }, { 11.0f, 10.6f }, { 20.0f, 19.0f }, { 21.0f, 19.0f }, { 40.0f, 41.0f } }, 512 },
    PeakSet { "LastPeaksWithinABlockOfTheTop", { { 500.0f, 498.5f }, { 506.0f, 505.2f }, { 510.0f, 509.9f },
                                                 { 512.5f, 511.3f } }, 512 },
    PeakSet { "FallingOutputPositions", { { 20.0f, 18.3f }, { 25.0f, 17.0f }, { 30.0f, 40.0f }, { 31.0f, 39.5f },
                                          { 60.0f, 58.0f } }, 512 },
    PeakSet { "FallingAtTheEnd", { { 20.0f, 18.3f }, { 40.0f, 38.0f }, { 60.0f, 58.5f }, { 61.0f, 30.0f } }, 512 },
    PeakSet { "SegmentsOfEveryLength", segmentsOfEveryLength(), 512 },
    PeakSet { "NoiseLikeLive", noiseLikePeaks (512, 1), 512 },
    PeakSet { "NoiseLikeStudio", noiseLikePeaks (2048, 2), 2048 },
    PeakSet { "SparseStudio", { lowered (10.5f), lowered (21.0f), lowered (31.5f), lowered (420.0f), lowered (1900.0f),
                                lowered (2045.2f) }, 2048 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on
