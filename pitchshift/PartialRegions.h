#pragma once

#include "pitchshift/ComplexMath.h"
#include "pitchshift/PeakPicker.h"

#include <array>

/** The output bins of one frame split into regions, one per peak (one partial each): a region runs
    from the quietest whole output bin between its peak's output position and the previous one's to
    the quietest bin before the next. With no peaks every bin is in one region.

    Each region also carries the phase its bins turn through in one hop beyond the input's: minus
    2 pi hop (inputBin - outputBin) / frameLength of its peak, which moves a partial's phase
    advance from its input frequency to its output frequency. */
class PartialRegions
{
public:
    using Complex = ComplexMath::Complex;

    void prepare (FrameLayout layout) noexcept;

    /** Splits the bins between the peaks (in increasing order) at the quietest mapped energy. */
    void assign (const PeakPicker::Peaks& peaks, const float* mappedEnergies) noexcept;

    /** Whether bins a and b (each from -1 up to four bins past the last) belong to one region. */
    bool areLinked (int a, int b) const noexcept { return getRegions()[a] == getRegions()[b]; }

    /** Per bin: its region, numbered from 0 upwards; -1 at bin -1 and past the last bin. */
    const int* getRegions() const noexcept { return regions.data() + 1; }

    /** Per bin: e^(i x the extra phase of its region's hop). */
    const Complex* getTurns() const noexcept { return turns.data(); }

    /** Distance past the last bin up to which areLinked() may be asked. */
    static constexpr int reachPastEnd = 4;

private:
    /** Sets boundaries[1 ..] while the peaks' output positions rise; returns the first peak left. */
    int findBoundaries (const PeakPicker::Peaks& peaks, const float* mappedEnergies) noexcept;

    int binCount = 0;
    /** 2 pi hop / frameLength: radians per bin of offset per hop. */
    float radiansPerBin = 0.0f;
    std::array<int, (size_t) (1 + FrameLayout::maxBinCount + reachPastEnd)> regions {};
    std::array<Complex, (size_t) FrameLayout::maxBinCount> turns {};
    /** Per peak, rounded up to whole vectors: the rotation its region takes. */
    std::array<Complex, (size_t) PeakPicker::maxPeaks + 4> peakTurns {};
    /** Per peak, rounded up to whole vectors: the bin its region starts at (0 for the first). */
    std::array<int, (size_t) PeakPicker::maxPeaks + 4> boundaries {};
};
