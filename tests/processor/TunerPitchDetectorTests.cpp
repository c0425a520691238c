#include "processor/TunerPitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TunerPitchDetector::Window sineWindow (double frequencyHz, double decimatedRateHz, double amplitude)
{
    TunerPitchDetector::Window window;
    for (int k = 0; k < TunerPitchDetector::windowLength; ++k)
        window[(size_t) k] =
            (float) (amplitude * std::sin (6.283185307179586 * frequencyHz * k / decimatedRateHz + 0.7));
    return window;
}

struct EdgeCase
{
    const char* name;
    double frequencyHz;
    float decimatedRateHz;
    float expectedHz;
};

class TunerPitchDetectorEdges : public ::testing::TestWithParam<EdgeCase>
{
};

void PrintTo (const EdgeCase& edgeCase, std::ostream* os)
{
    *os << edgeCase.name;
}

std::string edgeCaseName (const ::testing::TestParamInfo<EdgeCase>& info)
{
    return info.param.name;
}
} // namespace

// A period just outside the searched range peaks on the range's last lag. Only one neighbour of it was searched,
// so the whole lag stands: no refinement from a lag outside the range.
TEST_P (TunerPitchDetectorEdges, periodJustOutsideTheRangeReadsTheEdgeLagUnrefined)
{
    const auto& edge = GetParam();
    const auto window = sineWindow (edge.frequencyHz, edge.decimatedRateHz, 0.5);
    EXPECT_EQ (TunerPitchDetector::estimateFrequencyHz (window, edge.decimatedRateHz), edge.expectedHz);
}

INSTANTIATE_TEST_SUITE_P (Range, TunerPitchDetectorEdges,
                          ::testing::Values (
                              // Lag 461 is the longest at 12 kHz.
                              EdgeCase { "JustBelowTheRangeAt48000", 25.9, 12000.0f, 12000.0f / 461.0f },
                              // Lag 60 is the shortest; the multiples of the period correlate as well and must
                              // not win, although lag 60 is a peak only on its searched side.
                              EdgeCase { "JustAboveTheRangeAt48000", 200.5, 12000.0f, 200.0f },
                              // Lag 424 is the longest at 11.025 kHz.
                              EdgeCase { "JustBelowTheRangeAt44100", 25.9, 11025.0f, 11025.0f / 424.0f }),
                          edgeCaseName);

TEST (TunerPitchDetector, levelGateSitsAtAnRmsOfHalfAThousandth)
{
    // A sine's RMS is its amplitude over the square root of 2.
    const auto quiet = sineWindow (98.0, 12000.0, 0.00045 * std::sqrt (2.0));
    const auto audible = sineWindow (98.0, 12000.0, 0.00055 * std::sqrt (2.0));

    EXPECT_EQ (TunerPitchDetector::estimateFrequencyHz (quiet, 12000.0f), 0.0f);
    EXPECT_NEAR (TunerPitchDetector::estimateFrequencyHz (audible, 12000.0f), 98.0f, 0.03f);
}

TEST (TunerPitchDetector, rateWithoutASearchableRangeReadsZero)
{
    const auto window = sineWindow (98.0, 12000.0, 0.5);
    for (auto rateHz : { 0.0f, -12000.0f, 20.0f, std::nanf ("") })
    {
        SCOPED_TRACE (rateHz);
        EXPECT_EQ (TunerPitchDetector::estimateFrequencyHz (window, rateHz), 0.0f);
    }
}
