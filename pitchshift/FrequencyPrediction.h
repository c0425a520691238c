#pragma once

#include "pitchshift/FrequencyMap.h"
#include "pitchshift/PaddedBins.h"
#include "pitchshift/PartialRegions.h"
#include "pitchshift/TimePrediction.h"

#include <array>
#include <random>

/** The final output spectrum: each bin's phase from its neighbours' phases within its partial.

    The output bins are split into regions, one per partial (PartialRegions). A pass over the bins in increasing order replaces each bin's time
    prediction by the sum of the outputs one and four bins away on either side within its own region,
    each advanced by the phase difference the input shows across the same distance at the bin's
    source, and gives it the square root of its mapped energy as magnitude. The lower neighbours are
    already final when a bin is reached, the upper ones still time predictions. A bin alone in its
    region keeps the phase of its time prediction. Links never cross a region boundary: between two
    partials the input's phase difference turns at the input's partial spacing, not the output's,
    and would drag each partial towards the shift of the one below it.

    The step across one bin is the frame's time factor (at least 0.5); frames whose input advanced
    by less than half a hop draw it at random instead. */
class FrequencyPrediction
{
public:
    using Complex = ComplexMath::Complex;

    void prepare (FrameLayout layout) noexcept;

    /** Overwrites output[0 .. binCount - 1], the time predictions, with the final spectrum; mapped
        holds the frame's reads at the sources. */
    void run (const BinSource* sources, const PartialRegions& regions, const PaddedBins<Complex>& input,
              const TimePrediction& mapped, Complex* output, float timeFactor, std::mt19937& random) noexcept;

private:
    //==============================================================================
    /** The distance of the far neighbours: hops per frame, four in every layout. */
    static constexpr int far = 4;

    void runWithFixedSteps (const BinSource* sources, const PartialRegions& regions, const Complex* input,
                            const TimePrediction& mapped, Complex* output, float step) noexcept;
    /** The chains from starts[0 .. 3] side by side in lanes, from begin to end bins into each (begin
        at least far), their handed-up terms taken from and left in lower. */
    void runFourChains (const int* starts, int begin, int end, Complex* lower, const Complex* inputs,
                        Complex* output) const noexcept;
    void runWithRandomSteps (const BinSource* sources, const PartialRegions& regions, const Complex* input,
                             const float* energies, const Complex* inputs, Complex* output, float g,
                             std::mt19937& random) const noexcept;

    int binCount = 0;

    /** Complex values per bin with their real and imaginary parts apart, for four-lane loads
        without shuffles. */
    struct SplitBins
    {
        std::array<float, (size_t) FrameLayout::maxBinCount> re {}, im {};
    };

    /** Per bin, rebuilt every frame: the mapped input times the conjugate of the input one and four
        steps below the source (the differences), the same zero where that neighbour is in another
        region (the products), and the upper neighbours' terms within the region. The entry past the
        last bin stays zero: the last bin hands nothing up. */
    SplitBins nearDifferences, farDifferences;
    std::array<Complex, (size_t) FrameLayout::maxBinCount + 1> nearProducts {};
    std::array<Complex, (size_t) FrameLayout::maxBinCount> farProducts {}, upperSums {};
    /** The square roots of the mapped energies: each bin's final magnitude. */
    std::array<float, (size_t) FrameLayout::maxBinCount> mappedMagnitudes {};
};
