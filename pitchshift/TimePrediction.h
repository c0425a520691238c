#pragma once

#include "pitchshift/FrequencyMap.h"
#include "pitchshift/PaddedBins.h"

#include <array>

/** The first estimate of each output bin, from its own history.

    rotateOutput() carries the previous output spectrum to the current time: each bin turns by the
    phase a sinusoid at its centre advances in one hop. run() then gives every output bin the energy
    of the input at its source position times the map's slope, keeps the input interpolated there
    for the frequency prediction, and turns the bin's output by the phase change the input showed at
    the source over one hop, scaled down by the larger of the new and the previous mapped energy.

    The mapped energies are kept from block to block: each block reads the previous one's. */
class TimePrediction
{
public:
    using Complex = ComplexMath::Complex;

    /** Builds the rotation table of the framing; the mapped energies survive when the bin count
        stays, and start from zero when it changes. */
    void prepare (FrameLayout layout) noexcept;

    /** output[k] x= e^(i 2 pi hop (k + 0.5) / frameLength) for every bin. */
    void rotateOutput (Complex* output) const noexcept;

    /** The mapped energy and input of every output bin, and the output's time prediction in place. */
    void run (const BinSource* sources, const PaddedBins<float>& energy, const PaddedBins<Complex>& input,
              const PaddedBins<Complex>& previousInput, Complex* output) noexcept;

    /** Per output bin, from the last run(). */
    const float* getMappedEnergies() const noexcept { return mappedEnergy.data(); }
    const Complex* getMappedInputs() const noexcept { return mappedInput.data(); }

private:
    //==============================================================================
    int binCount = 0;

    /** The rotation of each bin over one hop; paddedRotations has the one of bin -1 in front, for
        sources between bins -1 and 0. */
    std::array<Complex, (size_t) FrameLayout::maxBinCount> binRotations {};
    std::array<Complex, (size_t) (FrameLayout::maxBinCount + 2)> paddedRotations {};
    float rotationStepAngle = 0.0f;

    std::array<float, (size_t) FrameLayout::maxBinCount> mappedEnergy {};
    std::array<Complex, (size_t) FrameLayout::maxBinCount> mappedInput {};
};
