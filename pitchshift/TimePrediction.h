#pragma once

#include "pitchshift/FrequencyMap.h"
#include "pitchshift/PaddedBins.h"
#include "pitchshift/PartialRegions.h"

#include <array>

/** The first estimate of each output bin, from its own history.

    mapEnergies() gives every output bin the energy of the input at its source position times the
    map's slope (a NaN or negative slope counts as zero). run() keeps the input interpolated at the
    source for the frequency prediction, and turns the bin's previous output by the phase the input
    turned through at the source over one hop, plus its region's turn (which moves that advance from
    the partial's input frequency to its output frequency), scaled down by the larger of the new and
    the previous mapped energy. The previous input is read at the same fractional source as the
    current one and never rotated bin by bin: rotating before interpolating would mix two phases a
    quarter turn apart and pull every partial back towards its old frequency.

    The mapped energies are kept from frame to frame: each frame reads the previous one's. */
class TimePrediction
{
public:
    using Complex = ComplexMath::Complex;

    /** The mapped energies survive when the bin count stays, and start from zero when it changes. */
    void prepare (FrameLayout layout) noexcept;

    /** The mapped energy of every output bin; the previous frame's is kept for run(). */
    void mapEnergies (const BinSource* sources, const PaddedBins<float>& energy) noexcept;

    /** The mapped input of every output bin, and the output's time prediction in place. */
    void run (const BinSource* sources, const PartialRegions& regions, const PaddedBins<Complex>& input,
              const PaddedBins<Complex>& previousInput, Complex* output) noexcept;

    /** Per output bin, from the last mapEnergies() and run(). */
    const float* getMappedEnergies() const noexcept { return mappedEnergy.data(); }
    const Complex* getMappedInputs() const noexcept { return mappedInput.data(); }

private:
    //==============================================================================
    int binCount = 0;
    std::array<float, (size_t) FrameLayout::maxBinCount> mappedEnergy {}, previousMappedEnergy {};
    std::array<Complex, (size_t) FrameLayout::maxBinCount> mappedInput {};
};
