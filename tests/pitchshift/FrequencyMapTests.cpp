#include "pitchshift/FrequencyMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** A set of peaks (input bin, output bin) and the spectrum size they are mapped over. */
struct PeakSet
{
    const char* name;
    std::vector<PitchPeak> peaks;
    int binCount;
};

void PrintTo (const PeakSet& set, std::ostream* os)
{
    *os << set.name;
}

/** The map's offset from output to input bin at output position x, in double: the first peak's
    offset below it, the last one's above it, and a smoothstep between neighbours. */
struct ReferenceMap
{
    const std::vector<PitchPeak>& peaks;

    static double offsetOf (const PitchPeak& p) { return (double) p.inputBin - (double) p.outputBin; }

    double offset (double x) const
    {
        if (x <= peaks.front().outputBin)
            return offsetOf (peaks.front());
        for (size_t p = 1; p < peaks.size(); ++p)
        {
            const auto& a = peaks[p - 1];
            const auto& b = peaks[p];
            if (x < b.outputBin)
            {
                const auto w = (x - a.outputBin) / ((double) b.outputBin - a.outputBin);
                return offsetOf (a) + (3.0 - 2.0 * w) * w * w * (offsetOf (b) - offsetOf (a));
            }
        }
        return offsetOf (peaks.back());
    }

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

        std::vector<BinSource> sources ((size_t) GetParam().binCount, BinSource { -99.0f, -99.0f });
        FrequencyMap::build (peaks, sources.data(), GetParam().binCount);
        return sources;
    }
};

/** Where a peak at input bin c lands when lowered by half a step. */
PitchPeak lowered (float inputBin)
{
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
            EXPECT_EQ (sources[(size_t) k].sourceBin, (float) k);
            EXPECT_EQ (sources[(size_t) k].slope, 1.0f);
            continue;
        }

        // The bins from the last peak's truncated position on keep its offset, even the one just
        // below a fractional position.
        const ReferenceMap reference { set.peaks };
        const auto last = set.peaks.back();
        const auto isTail = (double) k >= std::trunc ((double) last.outputBin);
        const auto offset = isTail ? ReferenceMap::offsetOf (last) : reference.offset (k);
        const auto slope = isTail ? 1.0 : reference.slope (k);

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
    EXPECT_EQ (sources[94].slope, 1.0f);
    EXPECT_NE (sources[93].slope, 1.0f);
}
