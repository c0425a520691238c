#pragma once

#include "pitchshift/ComplexMath.h"
#include "pitchshift/FixedCapacityList.h"
#include "pitchshift/FrameLayout.h"

#include <array>

/** A spectral peak: its centre in input bins and where the frequency map moves that centre. */
struct PitchPeak
{
    float inputBin;
    float outputBin;
};

/** Finds the peaks of one frame's spectrum and where the transposition moves them.

    The energy of every bin is compared with a twice-smoothed copy of itself; each run of bins above
    the smoothed energy is one peak, centred on the run's energy centroid, and the centre's frequency
    is multiplied by the transpose factor (or, above the multiplicative limit, shifted by the amount
    the factor moves the limit). Real-time safe: the peaks live in fixed storage. */
class PeakPicker
{
public:
    /** More peaks than this cannot occur: two peaks are at least two bins apart. */
    static constexpr int maxPeaks = FrameLayout::maxBinCount / 2;
    using Peaks = FixedCapacityList<PitchPeak, maxPeaks>;

    /** Sets the bin count and the smoothing constant of the framing. */
    void prepare (FrameLayout layout) noexcept;

    /** The squared magnitude of every bin of input into energy, and their sum over channels into
        energySum (here one channel), which is also the start of the smoothed energy. */
    void computeEnergies (const ComplexMath::Complex* input, float* energy) noexcept;

    /** computeEnergies(), both smoothing passes and the peaks, for a map by transposeFactor. */
    void find (const ComplexMath::Complex* input, float* energy, float transposeFactor,
               float multiplicativeLimit) noexcept;

    const Peaks& getPeaks() const noexcept { return peaks; }
    const float* getEnergySum() const noexcept { return energySum.data(); }
    const float* getSmoothedEnergy() const noexcept { return smoothedEnergy.data(); }

private:
    //==============================================================================
    /** One backward and one forward pass of the one-pole smoother over the smoothed energy. */
    void smooth() noexcept;
    void pick (float transposeFactor, float multiplicativeLimit) noexcept;

    int binCount = FrameLayout::live().binCount();
    int frameLength = FrameLayout::live().frameLength;
    float smoothing = 1.0f / 3.0f;

    std::array<float, (size_t) FrameLayout::maxBinCount> energySum {}, smoothedEnergy {};
    float smoothingCarry = 0.0f;
    Peaks peaks;
};
