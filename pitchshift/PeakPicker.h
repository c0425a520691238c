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

/** Finds the partials of one frame's spectrum and where the transposition moves them.

    A peak is a local maximum of the bin energies that is no more than floorDb below the frame's
    largest energy and is not a side lobe of a much louder maximum nearby. Its centre comes from the
    phase the bin turned through since the previous frame (exact for a steady partial and unaffected
    by its decay); where that phase gives no plausible centre, a parabola through the log energies of
    the bin and its neighbours does. The centre's frequency is multiplied by the transpose factor
    (or, above the multiplicative limit, shifted by the amount the factor moves the limit).
    Real-time safe: the peaks live in fixed storage. */
class PeakPicker
{
public:
    /** More peaks than this cannot occur: two local maxima are at least two bins apart. */
    static constexpr int maxPeaks = FrameLayout::maxBinCount / 2;
    using Peaks = FixedCapacityList<PitchPeak, maxPeaks>;

    /** Local maxima this far below the frame's largest energy are not peaks. */
    static constexpr float floorDb = -60.0f;
    /** A maximum this far below a louder one within sideLobeReachBins is taken for its side lobe. */
    static constexpr float sideLobeDb = -38.0f;
    static constexpr int sideLobeReachBins = 8;

    /** Sets the bin count and the phase advance per hop of the framing. */
    void prepare (FrameLayout layout) noexcept;

    /** The squared magnitude of every bin of input into energy; the picker keeps a copy, which
        centreOf() reads. */
    void computeEnergies (const ComplexMath::Complex* input, float* energy) noexcept;

    /** computeEnergies() and the peaks of input, given the spectrum one hop earlier, for a map by
        transposeFactor. */
    void find (const ComplexMath::Complex* input, const ComplexMath::Complex* previousInput, float* energy,
               float transposeFactor, float multiplicativeLimit) noexcept;

    const Peaks& getPeaks() const noexcept { return peaks; }

    /** The centre of the peak at bin k, in input bins (bin k's centre frequency is k + 0.5 bins). */
    float centreOf (int k, const ComplexMath::Complex* input, const ComplexMath::Complex* previousInput) const noexcept;

private:
    //==============================================================================
    int binCount = FrameLayout::live().binCount();
    int frameLength = FrameLayout::live().frameLength;
    /** Bins of frequency per radian of phase turned in one hop: frameLength / (2 pi hop). */
    float binsPerRadian = 0.0f;
    /** The phase each bin's centre frequency turns through in one hop, in [0, 2 pi). */
    std::array<float, (size_t) FrameLayout::maxBinCount> centrePhases {};

    /** The energies of the last computeEnergies() or find() from index 1 on, with zero pads around
        them, so that a four-bin load from the bin below any bin stays inside. */
    std::array<float, (size_t) FrameLayout::maxBinCount + 4> paddedEnergies {};
    /** The energy of each bin that is a local maximum above the floor, zero elsewhere, and the
        largest of these over each four bins from there on; both with zero pads either side, so
        that the side-lobe test reads a reach's worth of bins beyond either end of the spectrum. */
    static constexpr int maximaPad = 16;
    static constexpr size_t maximaStorage = (size_t) (maximaPad + FrameLayout::maxBinCount + maximaPad);
    std::array<float, maximaStorage> maxima {}, loudestOfFour {};
    /** Bins of the maxima that are no side lobes, in order, with room for a four-bin store past the last. */
    std::array<int, (size_t) maxPeaks + 4> peakBins {};
    Peaks peaks;
};
