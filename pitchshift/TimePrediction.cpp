/*
 * Predicts each output bin by turning its previous value through the phase its source moved in the
 * input, four bins at a time. mapSources() gathers energies, inputs and turns at the mapped
 * positions, and run() then combines them with the region turns and overwrites the output. The
 * mapped energies carry over between frames, so mapSources() belongs once per frame, before run():
 * a second call would replace the older frame's energies with the current ones.
 */
#include "pitchshift/TimePrediction.h"

#include "pitchshift/Simd.h"

#include "pitchshift/BinReads.h"

#include <algorithm>
#include <cmath>

using namespace BinReads;

void TimePrediction::prepare (FrameLayout layout) noexcept
{
    // The old count must still be in binCount here, so the assignment comes after the test. Zeroed
    // turns make run() yield silence until the next mapSources().
    if (binCount != layout.binCount())
    {
        mappedEnergy.fill (0.0f);
        previousMappedEnergy.fill (0.0f);
        mappedInput.fill ({});
        inputTurns.fill ({});
    }
    binCount = layout.binCount();
}

namespace
{
/** Four source positions (and slopes) of the frequency map. */
inline void loadSources4 (const BinSource* sources, Vector& position, Vector& slope) noexcept
{
    static_assert (sizeof (BinSource) == 2 * sizeof (float), "pairs of floats");
    const auto* f = reinterpret_cast<const float*> (sources);
    // Eight floats p0 s0 p1 s1 and p2 s2 p3 s3 become p0..p3 and s0..s3.
    Float4::deinterleave (Float4::load (f), Float4::load (f + 4), position, slope);
}
} // namespace

void TimePrediction::mapSources (const BinSource* sources, const PaddedBins<Complex>& input,
                                 const PaddedBins<Complex>& previousInput) noexcept
{
    Simd::run (
        [=, &input, &previousInput]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;
            const auto* inputs = input.bins();
            const auto* previous = previousInput.bins();
            const auto zero = splat (0.0f);
            // Must precede the loop, which overwrites mappedEnergy.
            std::copy (mappedEnergy.begin(), mappedEnergy.begin() + binCount, previousMappedEnergy.begin());

            // There is no scalar tail: a binCount of 6 would touch bins 0 to 7.
            for (int k = 0; k < binCount; k += 4)
            {
                Vector source, slope;
                loadSources4 (sources + k, source, slope);
                // A comparison with NaN is false, so NaN takes the zero branch too.
                slope = select (slope > zero, slope, zero);
                const auto at = locate (source, binCount);
                Vector inRe, inIm, inEnergy, previousRe, previousIm, differenceRe, differenceIm;
                readWithEnergyAt4 (inputs, at, inRe, inIm, inEnergy);
                store (mappedEnergy.data() + k, inEnergy * slope);

                readAt4 (previous, at, previousRe, previousIm);
                timesConjugate4 (inRe, inIm, previousRe, previousIm, differenceRe, differenceIm);
                storeComplex4 (mappedInput.data() + k, inRe, inIm);
                storeComplex4 (inputTurns.data() + k, differenceRe, differenceIm);

                storeLocation4 (at, sourceFractions.data() + k, sourceBins.data() + k);
            }
        });
}

void TimePrediction::run (const PartialRegions& regions, Complex* output) noexcept
{
    Simd::run (
        [=, &regions]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;
            const auto* turns = regions.getTurns();

            for (int k = 0; k < binCount; k += 4)
            {
                Vector turnRe, turnIm, differenceRe, differenceIm, changeRe, changeIm;
                loadComplex4 (turns + k, turnRe, turnIm);
                loadComplex4 (inputTurns.data() + k, differenceRe, differenceIm);
                times4 (differenceRe, differenceIm, turnRe, turnIm, changeRe, changeIm);

                const auto newEnergy = load (mappedEnergy.data() + k);
                const auto oldEnergy = load (previousMappedEnergy.data() + k);
                // With slope 1 and a unit region turn, a steady input of magnitude 2 gives a turn
                // of 4 over an energy of 4, keeping the output's level; a rise from 1 to 2 gives 2
                // / 4, halving it. The small term keeps the division finite in silence.
                const auto scale = splat (1.0f) / (select (newEnergy < oldEnergy, oldEnergy, newEnergy) + 1.0e-15f);

                Vector outRe, outIm, predictedRe, predictedIm;
                loadComplex4 (output + k, outRe, outIm);
                times4 (outRe, outIm, changeRe, changeIm, predictedRe, predictedIm);
                storeComplex4 (output + k, predictedRe * scale, predictedIm * scale);
            }
        });
}
