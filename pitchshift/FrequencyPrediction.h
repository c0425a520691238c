#pragma once

#include "pitchshift/FrequencyMap.h"
#include "pitchshift/PaddedBins.h"

#include <array>
#include <random>

/** The final output spectrum: each bin's phase from its neighbours' phases.

    A pass over the output bins in increasing order replaces each bin's time prediction by the sum
    of the outputs one and four bins away on either side, each advanced by the phase difference the
    input shows across the same distance at the bin's source, and gives it the square root of its
    mapped energy as magnitude. The lower neighbours are already final when a bin is reached, the
    upper ones still time predictions. The step across one bin is the block's time factor (at least
    0.5); blocks whose input advanced by less than half a hop draw it at random instead. */
class FrequencyPrediction
{
public:
    using Complex = ComplexMath::Complex;

    void prepare (FrameLayout layout) noexcept;

    /** Overwrites output[0 .. binCount - 1], the time predictions, with the final spectrum. */
    void run (const BinSource* sources, const PaddedBins<Complex>& input, const float* mappedEnergies,
              const Complex* mappedInputs, Complex* output, float timeFactor, std::mt19937& random) noexcept;

private:
    //==============================================================================
    /** The recursion restarts from the stored output at the start of each of this many parts. */
    static constexpr int parts = 8;

    void formNeighbourProducts (const BinSource* sources, const Complex* input, const Complex* mapped,
                                const Complex* output, float step) noexcept;
    void runPart (int begin, int end, const float* energies, const Complex* inputs, Complex* output) const noexcept;
    void runPartWithRandomSteps (int begin, int end, const BinSource* sources, const Complex* input,
                                 const float* energies, const Complex* inputs, Complex* output, float g,
                                 std::mt19937& random) const noexcept;

    int binCount = 0;
    /** The distance of the far neighbours: frames per hop, four in every layout. */
    int far = 4;

    /** Per-bin neighbour products, rebuilt every block: y x conj (input one and four steps below the
        source), and the upper neighbours' terms. */
    std::array<Complex, (size_t) FrameLayout::maxBinCount> nearProducts {}, farProducts {}, upperSums {};
};
