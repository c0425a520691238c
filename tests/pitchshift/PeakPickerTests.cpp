#include "pitchshift/PeakPicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using ComplexMath::Complex;

/** The bins of the peaks by the plain definition: local maxima (a plateau at its lowest bin) above
    the floor, less those a louder maximum within reach makes a side lobe. */
std::vector<int> expectedPeakBins (const std::vector<float>& energy)
{
    const auto binCount = (int) energy.size();
    const auto largest = *std::max_element (energy.begin(), energy.end());
    const auto floor = largest * std::pow (10.0f, PeakPicker::floorDb / 10.0f);
    const auto sideLobe = std::pow (10.0f, PeakPicker::sideLobeDb / 10.0f);
    const auto at = [&] (int k) { return k >= 0 && k < binCount ? energy[(size_t) k] : 0.0f; };

    std::vector<int> maxima;
    for (int k = 0; k < binCount; ++k)
        if (at (k) > floor && at (k) > at (k - 1) && at (k) >= at (k + 1))
            maxima.push_back (k);

    std::vector<int> peaks;
    for (const auto k : maxima)
    {
        const auto isSideLobe = std::any_of (maxima.begin(), maxima.end(), [&] (int other)
                                             { return std::abs (other - k) <= PeakPicker::sideLobeReachBins
                                                   && at (k) < sideLobe * at (other); });
        if (! isSideLobe)
            peaks.push_back (k);
    }
    return peaks;
}

struct SpectrumCase
{
    const char* name;
    /** Fills the energies of one frame of the given bin count. */
    std::function<void (std::vector<float>&)> fill;
};

void PrintTo (const SpectrumCase& spectrumCase, std::ostream* stream)
{
    *stream << spectrumCase.name;
}

void setPeak (std::vector<float>& energy, int k, float db)
{
    energy[(size_t) k] = std::pow (10.0f, db / 10.0f);
}

const SpectrumCase spectrumCases[] = {
    { "noise",
      [] (std::vector<float>& energy)
      {
          std::mt19937 random (3);
          std::uniform_real_distribution<float> level (0.0f, 1.0f);
          for (auto& e : energy)
              e = std::pow (level (random), 8.0f);
      } },
    { "edgesAndPlateaus",
      [] (std::vector<float>& energy)
      {
          const auto last = (int) energy.size() - 1;
          std::fill (energy.begin(), energy.end(), 1.0e-9f);
          for (const auto k : { 0, 1 + 4, 2 + 8, 3 + 12, 4 + 16, last - 3, last - 1, last })
              setPeak (energy, k, 0.0f);
          for (const auto k : { 40, 41, 42 })
              setPeak (energy, k, -3.0f);
          for (const auto k : { 60, 61 })
              setPeak (energy, k, -6.0f);
          setPeak (energy, 62, -3.0f);
      } },
    { "floorAndSideLobes",
      [] (std::vector<float>& energy)
      {
          std::fill (energy.begin(), energy.end(), 1.0e-12f);
          setPeak (energy, 100, 0.0f);
          setPeak (energy, 105, -45.0f);
          setPeak (energy, 94, -30.0f);
          setPeak (energy, 109, -45.0f);
          setPeak (energy, 200, -59.0f);
          setPeak (energy, 300, -61.0f);
      } },
    { "aNanBinAmongPartials",
      [] (std::vector<float>& energy)
      {
          // A broken bin is passed over; it does not make the frame's largest energy a NaN.
          std::fill (energy.begin(), energy.end(), 1.0e-9f);
          setPeak (energy, 50, 0.0f);
          setPeak (energy, 120, -20.0f);
          energy[81] = std::numeric_limits<float>::quiet_NaN();
      } },
    { "sideLobesAtTheReachBehindOtherMaxima",
      [] (std::vector<float>& energy)
      {
          // Three maxima between a loud one and a side lobe exactly at the reach on either side...
          std::fill (energy.begin(), energy.end(), 1.0e-12f);
          setPeak (energy, 100, 0.0f);
          for (const auto k : { 94, 96, 98, 102, 104, 106 })
              setPeak (energy, k, -30.0f);
          setPeak (energy, 92, -45.0f);
          setPeak (energy, 108, -45.0f);
          // ...and one bin beyond it, behind three side lobes.
          setPeak (energy, 300, 0.0f);
          for (const auto k : { 302, 304, 306 })
              setPeak (energy, k, -50.0f);
          setPeak (energy, 309, -45.0f);
      } },
};

class PeakPickerTest : public ::testing::TestWithParam<std::tuple<FrameLayout, SpectrumCase>>
{
};
} // namespace

TEST_P (PeakPickerTest, findsTheLocalMaximaAboveTheFloorThatAreNoSideLobesInOrder)
{
    const auto [layout, spectrumCase] = GetParam();
    const auto binCount = layout.binCount();
    std::vector<float> energy ((size_t) binCount);
    spectrumCase.fill (energy);

    std::vector<Complex> input ((size_t) binCount), previous ((size_t) binCount);
    for (size_t k = 0; k < energy.size(); ++k)
        input[k] = { std::sqrt (energy[k]), 0.0f };

    auto picker = std::make_unique<PeakPicker>();
    picker->prepare (layout);
    std::vector<float> energies ((size_t) binCount);
    picker->find (input.data(), previous.data(), energies.data(), 1.0f, 0.5f);

    // Without a previous frame each centre comes from the parabola, within half a bin of its maximum.
    const auto expected = expectedPeakBins (energy);
    const auto& peaks = picker->getPeaks();
    ASSERT_EQ (peaks.size(), (int) expected.size());
    for (int p = 0; p < peaks.size(); ++p)
        EXPECT_NEAR (peaks[p].inputBin, (float) expected[(size_t) p], 0.5f) << "peak " << p;
}

INSTANTIATE_TEST_SUITE_P (EngineAndSpectrum, PeakPickerTest,
                          ::testing::Combine (::testing::Values (FrameLayout::live(), FrameLayout::studio()),
                                              ::testing::ValuesIn (spectrumCases)),
                          [] (const auto& testCase)
                          {
                              return std::string (std::get<0> (testCase.param).frameLength == 1024 ? "live_" : "studio_")
                                   + std::get<1> (testCase.param).name;
                          });

namespace
{
/** A peak of a synthetic frame: energies shaped as a Gaussian (a parabola in log energy) around a
    centre, and a phase turned since the previous frame as a partial offset from the bin's centre by
    phaseOffset bins would turn it; a NaN phaseOffset leaves the previous frame silent there. */
struct SyntheticPeak
{
    float centre;
    float phaseOffset;
};

struct CentreCase
{
    const char* name;
    FrameLayout layout;
    /** In cycles per sample. */
    float multiplicativeLimit;
};

void PrintTo (const CentreCase& centreCase, std::ostream* stream)
{
    *stream << centreCase.name;
}

class PeakCentreTest : public ::testing::TestWithParam<CentreCase>
{
};
} // namespace

TEST_P (PeakCentreTest, eachCentreComesFromThePhaseWithinABinElseFromTheLogParabola)
{
    const auto [name, layout, multiplicativeLimit] = GetParam();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Nine peaks, so the last group of four is short; phase and parabola centres mixed in each group,
    // and phase offsets of more than a bin, which the parabola must replace.
    const SyntheticPeak synthetic[] = { { 20.3f, 0.8f }, { 41.9f, nan }, { 63.4f, -0.95f }, { 85.2f, 1.6f },
                                        { 110.6f, -0.3f }, { 131.1f, nan }, { 152.4f, -2.5f }, { 180.7f, 0.0f },
                                        { 400.8f, 0.45f } };
    const auto binCount = layout.binCount();
    const auto radiansPerBin = (float) (2.0 * M_PI * layout.hopLength / layout.frameLength);
    std::vector<Complex> input ((size_t) binCount), previous ((size_t) binCount);
    for (int k = 0; k < binCount; ++k)
    {
        auto energy = 1.0e-12f;
        const SyntheticPeak* nearest = nullptr;
        for (const auto& peak : synthetic)
        {
            const auto distance = (float) k - peak.centre;
            energy += std::exp (-distance * distance / (2.0f * 1.5f * 1.5f));
            if (std::abs (distance) < 6.0f)
                nearest = &peak;
        }
        const auto phase = 0.7f * (float) k;
        input[(size_t) k] = std::polar (std::sqrt (energy), phase);
        const auto offset = nearest != nullptr ? nearest->phaseOffset : 0.0f;
        if (! std::isnan (offset))
            previous[(size_t) k] = std::polar (std::sqrt (energy), phase - ((float) k + 0.5f + offset) * radiansPerBin);
    }

    auto picker = std::make_unique<PeakPicker>();
    picker->prepare (layout);
    std::vector<float> energies ((size_t) binCount);
    const auto factor = 0.9438743f;
    picker->find (input.data(), previous.data(), energies.data(), factor, multiplicativeLimit);

    const auto& peaks = picker->getPeaks();
    ASSERT_EQ (peaks.size(), (int) std::size (synthetic));
    for (int p = 0; p < peaks.size(); ++p)
    {
        const auto& peak = synthetic[p];
        const auto bin = std::round (peak.centre);
        const auto fromPhase = ! std::isnan (peak.phaseOffset) && std::abs (peak.phaseOffset) <= 1.0f;
        const auto expected = fromPhase ? (double) bin + peak.phaseOffset : (double) peak.centre;
        EXPECT_NEAR (peaks[p].inputBin, expected, 2.0e-4) << "peak " << p;

        const auto frequency = ((double) peaks[p].inputBin + 0.5) / layout.frameLength;
        const auto mapped =
            frequency > multiplicativeLimit ? frequency + multiplicativeLimit * (factor - 1.0) : factor * frequency;
        EXPECT_NEAR (peaks[p].outputBin, layout.frameLength * mapped - 0.5, 1.0e-3) << "peak " << p;
    }
}

INSTANTIATE_TEST_SUITE_P (EngineAndLimit, PeakCentreTest,
                          ::testing::Values (CentreCase { "live", FrameLayout::live(), 1.0f },
                                             CentreCase { "studio", FrameLayout::studio(), 1.0f },
                                             CentreCase { "liveAboveTheLimit", FrameLayout::live(), 0.06f },
                                             CentreCase { "studioAboveTheLimit", FrameLayout::studio(), 0.02f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
