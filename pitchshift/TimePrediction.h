#pragma once

#include "pitchshift/FrequencyMap.h"
#include "pitchshift/PaddedBins.h"
#include "pitchshift/PartialRegions.h"

#include <array>

/** The first estimate of each output bin, from its own history.

    mapSources() reads everything it needs at each output bin's source position in one pass: the
    input's energy (interpolated between the squared magnitudes of the two bins around the source)
    times the map's slope (a NaN or negative slope counts as zero), the input itself
    and the phase the input turned through there over one hop; the location it read at (bin and
    fraction) is kept, for the frequency prediction's reads around the same source.
    run() turns the bin's previous output by that phase, plus its region's turn (which moves that
    advance from the partial's input frequency to its output frequency), scaled down by the larger
    of the new and the previous mapped energy. The previous input is read at the same fractional source as the
    current one and never rotated bin by bin: rotating before interpolating would mix two phases a
    quarter turn apart and pull every partial back towards its old frequency.

    The mapped energies are kept from frame to frame: each frame reads the previous one's. */
class TimePrediction
{
public:
    using Complex = ComplexMath::Complex;

    /** The mapped energies survive when the bin count stays, and start from zero when it changes. */
    void prepare (FrameLayout layout) noexcept;

    /** The mapped energy, input, input turn and source location of every output bin; the previous
        frame's mapped energy is kept for run(). */
    void mapSources (const BinSource* sources, const PaddedBins<Complex>& input,
                     const PaddedBins<Complex>& previousInput) noexcept;

    /** The output's time prediction in place, from the last mapSources() and the regions' turns. */
    void run (const PartialRegions& regions, Complex* output) noexcept;

    /** Per output bin, from the last mapSources(). */
    const float* getMappedEnergies() const noexcept { return mappedEnergy.data(); }
    const Complex* getMappedInputs() const noexcept { return mappedInput.data(); }
    /** Per output bin: the bin below its source and the fraction above it, as locate() gives them
        (bin -1 and fraction 0 for a source outside the spectrum). */
    const int* getSourceBins() const noexcept { return sourceBins.data(); }
    const float* getSourceFractions() const noexcept { return sourceFractions.data(); }

private:
    //==============================================================================
    int binCount = 0;
    std::array<float, (size_t) FrameLayout::maxBinCount> mappedEnergy {}, previousMappedEnergy {};
    std::array<Complex, (size_t) FrameLayout::maxBinCount> mappedInput {};
    /** input x conj (previous input) at each source: the phase turned in one hop, times the energies. */
    std::array<Complex, (size_t) FrameLayout::maxBinCount> inputTurns {};
    std::array<int, (size_t) FrameLayout::maxBinCount> sourceBins {};
    std::array<float, (size_t) FrameLayout::maxBinCount> sourceFractions {};
};
