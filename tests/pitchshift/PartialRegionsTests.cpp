#include "pitchshift/PartialRegions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
/** Peaks, the mapped energies of every bin, and the layout they belong to. */
struct RegionCase
{
    const char* name;
    std::vector<PitchPeak> peaks;
    std::vector<float> energies;
    FrameLayout layout;
};

void PrintTo (const RegionCase& regionCase, std::ostream* os)
{
    *os << regionCase.name;
}

/** Each bin's region as one search after another gives it: the first quietest whole bin between two
    neighbouring output positions, and no lower than the region below, starts the upper peak's region. */
std::vector<int> regionsInTurn (const std::vector<PitchPeak>& peaks, const std::vector<float>& energies)
{
    const auto binCount = (int) energies.size();
    std::vector<int> regions ((size_t) binCount, 0);
    auto start = 0;
    for (size_t p = 1; p < peaks.size(); ++p)
    {
        const auto lowest = std::clamp ((int) std::ceil (peaks[p - 1].outputBin), start, binCount);
        const auto highest = std::clamp ((int) std::floor (peaks[p].outputBin), lowest - 1, binCount - 1);
        auto boundary = lowest;
        for (int k = lowest + 1; k <= highest; ++k)
            if (energies[(size_t) k] < energies[(size_t) boundary])
                boundary = k;
        for (int k = boundary; k < binCount; ++k)
            regions[(size_t) k] = (int) p;
        start = boundary;
    }
    return regions;
}

std::vector<float> randomEnergies (int binCount, unsigned seed, int levels)
{
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> level (0, levels - 1);
    std::vector<float> energies ((size_t) binCount);
    for (auto& e : energies)
        e = 1.0e-3f * (float) (1 + level (generator));
    return energies;
}

/** Peaks every two to six bins over the whole spectrum, as noise gives them, lowered by a half step. */
std::vector<PitchPeak> noiseLikePeaks (int binCount, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> gap (2, 6);
    std::uniform_real_distribution<float> offset (-0.5f, 0.5f);
    const auto factor = (float) std::pow (2.0, -1.0 / 12.0);
    std::vector<PitchPeak> peaks;
    for (int k = 1; k < binCount; k += gap (generator))
    {
        const auto inputBin = (float) k + offset (generator);
        peaks.push_back ({ inputBin, factor * (inputBin + 0.5f) - 0.5f });
    }
    return peaks;
}

/** Gaps between output positions of every width from none to past the branch-free search. */
std::vector<PitchPeak> gapsOfEveryWidth()
{
    std::vector<PitchPeak> peaks;
    auto position = 1.4f;
    for (int width = 0; width <= 14; ++width)
    {
        peaks.push_back ({ position + 0.3f, position });
        position += (float) width + 0.2f;
    }
    return peaks;
}

/** Energies falling towards the top, so that every search ends at its highest bin. */
std::vector<float> fallingEnergies (int binCount)
{
    std::vector<float> energies ((size_t) binCount);
    for (int k = 0; k < binCount; ++k)
        energies[(size_t) k] = 1.0f / (float) (k + 1);
    return energies;
}

std::vector<float> withNaNs (std::vector<float> energies)
{
    for (size_t k = 3; k < energies.size(); k += 7)
        energies[k] = std::numeric_limits<float>::quiet_NaN();
    return energies;
}

const auto live = FrameLayout::live();
const auto studio = FrameLayout::studio();

class PartialRegionsTest : public ::testing::TestWithParam<RegionCase>
{
protected:
    /** The regions of the case, assigned after a different set so that nothing of an earlier frame
        may pass for this one's. */
    const PartialRegions& assign()
    {
        const auto& param = GetParam();
        regions->prepare (param.layout);

        PeakPicker::Peaks earlier;
        for (const auto& p : noiseLikePeaks (param.layout.binCount(), 9))
            earlier.push_back (p);
        const auto earlierEnergies = randomEnergies (param.layout.binCount(), 9, 100);
        regions->assign (earlier, earlierEnergies.data());

        PeakPicker::Peaks peaks;
        for (const auto& p : param.peaks)
            peaks.push_back (p);
        regions->assign (peaks, param.energies.data());
        return *regions;
    }

    std::unique_ptr<PartialRegions> regions = std::make_unique<PartialRegions>();
};
} // namespace

TEST_P (PartialRegionsTest, splitsTheBinsAsOneSearchAfterAnother)
{
    const auto& param = GetParam();
    const auto binCount = param.layout.binCount();
    const auto& assigned = assign();
    const auto expected = regionsInTurn (param.peaks, param.energies);

    for (int k = 0; k < binCount; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (assigned.getRegions()[k], expected[(size_t) k]);
    }

    // Outside the spectrum no bin belongs to any region.
    for (int k : { -1, binCount, binCount + PartialRegions::reachPastEnd - 1 })
        EXPECT_EQ (assigned.getRegions()[k], -1) << k;
}

TEST_P (PartialRegionsTest, everyBinTurnsByItsOwnPeaksOffset)
{
    const auto& param = GetParam();
    const auto& assigned = assign();
    // The angle as the regions form it, in floats: far up the spectrum it carries their rounding.
    const auto radiansPerBin = (float) (6.283185307179586 * param.layout.hopLength / param.layout.frameLength);

    for (int k = 0; k < param.layout.binCount(); ++k)
    {
        SCOPED_TRACE (k);
        const auto region = assigned.getRegions()[k];
        const auto& peak = param.peaks.empty() ? PitchPeak {} : param.peaks[(size_t) region];
        const auto angle = (double) (-radiansPerBin * (peak.inputBin - peak.outputBin));
        EXPECT_NEAR (assigned.getTurns()[k].real(), std::cos (angle), 1.0e-5);
        EXPECT_NEAR (assigned.getTurns()[k].imag(), std::sin (angle), 1.0e-5);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (PeakSets, PartialRegionsTest, ::testing::Values (
    RegionCase { "NoPeaks", {}, randomEnergies (512, 1, 100), live },
    RegionCase { "OnePeak", { { 40.3f, 38.0f } }, randomEnergies (512, 1, 100), live },
    RegionCase { "PeaksBelowZero", { { 0.1f, -5.5f }, { 0.8f, -2.0f }, { 2.0f, 0.3f }, { 5.0f, 4.0f }, { 9.0f, 8.5f } },
                 randomEnergies (512, 2, 100), live },
    RegionCase { "PeaksAboveTheTop", { { 495.0f, 490.2f }, { 505.0f, 500.2f }, { 515.0f, 509.7f }, { 530.0f, 515.0f },
                                       { 540.0f, 600.0f } }, randomEnergies (512, 3, 100), live },
    RegionCase { "EqualOutputPositions", { { 10.0f, 10.2f }, { 11.0f, 10.2f }, { 12.0f, 10.2f }, { 30.0f, 28.0f } },
                 randomEnergies (512, 4, 100), live },
    RegionCase { "FallingOutputPositions", { { 20.0f, 18.3f }, { 25.0f, 30.0f }, { 30.0f, 22.0f }, { 31.0f, 21.5f },
                                             { 60.0f, 58.0f }, { 70.0f, 66.0f } }, randomEnergies (512, 5, 100), live },
    RegionCase { "GapsOfEveryWidth", gapsOfEveryWidth(), randomEnergies (512, 6, 100), live },
    RegionCase { "GapsOfEveryWidthFallingEnergies", gapsOfEveryWidth(), fallingEnergies (512), live },
    RegionCase { "BoundaryWithinABlockOfTheTop", { { 495.0f, 494.0f }, { 505.0f, 503.5f }, { 509.0f, 507.2f } },
                 fallingEnergies (512), live },
    RegionCase { "GapsOfEveryWidthEqualEnergies", gapsOfEveryWidth(), randomEnergies (512, 6, 2), live },
    RegionCase { "NaNEnergies", gapsOfEveryWidth(), withNaNs (randomEnergies (512, 7, 100)), live },
    RegionCase { "NoiseLikeLive", noiseLikePeaks (512, 1), randomEnergies (512, 8, 3), live },
    RegionCase { "NoiseLikeStudio", noiseLikePeaks (2048, 2), randomEnergies (2048, 9, 100), studio },
    RegionCase { "NoiseLikeStudioNaNEnergies", noiseLikePeaks (2048, 3), withNaNs (randomEnergies (2048, 10, 3)), studio },
    RegionCase { "SparseStudio", { { 10.5f, 9.4f }, { 21.0f, 19.3f }, { 420.0f, 396.0f }, { 1900.0f, 1793.0f },
                                   { 2046.0f, 2045.5f } }, randomEnergies (2048, 11, 100), studio }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on
