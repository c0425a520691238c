#include "pitchshift/TimePrediction.h"

#include "pitchshift/BinReads.h"

#include <algorithm>
#include <cmath>

using namespace BinReads;

void TimePrediction::prepare (FrameLayout layout) noexcept
{
    if (binCount != layout.binCount())
    {
        mappedEnergy.fill (0.0f);
        mappedInput.fill ({});
    }
    binCount = layout.binCount();

    // The phase a sinusoid at each bin centre advances in one hop, built by the same single
    // precision recurrence every time.
    const auto hop = (double) layout.hopLength;
    const auto length = (double) layout.frameLength;
    const auto firstAngle = (float) (hop * (0.5 / length) * 6.2831855);
    const auto stepAngle = (float) ((1.5 / length - 0.5 / length) * hop * 6.2831855);
    rotationStepAngle = stepAngle;
    const Complex step { std::cos (stepAngle), std::sin (stepAngle) };
    Complex rotation { std::cos (firstAngle), std::sin (firstAngle) };
    for (int k = 0; k < binCount; ++k)
    {
        binRotations[(size_t) k] = rotation;
        rotation = ComplexMath::times (rotation, step);
    }

    paddedRotations.fill ({});
    paddedRotations[0] = std::conj (binRotations[0]);
    std::copy (binRotations.begin(), binRotations.begin() + binCount, paddedRotations.begin() + 1);
}

void TimePrediction::rotateOutput (Complex* output) const noexcept
{
    // Only the output is carried forward here. The previous input is rotated at its fractional
    // source position in run(): rotating it per bin before interpolating would mix two phases a
    // quarter turn apart and pull every partial back towards its old frequency.
    for (int k = 0; k < binCount; ++k)
        output[k] = ComplexMath::times (output[k], binRotations[(size_t) k]);
}

namespace
{
/** Four source positions (and slopes) of the frequency map. */
inline void loadSources4 (const BinSource* sources, Vector& position, Vector& slope) noexcept
{
    static_assert (sizeof (BinSource) == 2 * sizeof (float), "pairs of floats");
    const auto* f = reinterpret_cast<const float*> (sources);
    Float4::deinterleave (Float4::load (f), Float4::load (f + 4), position, slope);
}

/** cos x and sin x for x from 0 to a quarter turn, by their Taylor series up to the 12th and 11th
    powers, which are within float rounding there. */
inline void quarterTurnCosineSine (Vector x, Vector& cosine, Vector& sine) noexcept
{
    constexpr float cosineTerms[] = { -1.0f / 3628800.0f, 1.0f / 40320.0f, -1.0f / 720.0f, 1.0f / 24.0f, -0.5f, 1.0f };
    constexpr float sineTerms[] = { 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f, -1.0f / 6.0f, 1.0f };
    const auto x2 = x * x;

    auto c = Float4::splat (1.0f / 479001600.0f);
    for (const auto term : cosineTerms)
        c = c * x2 + term;

    auto s = Float4::splat (-1.0f / 39916800.0f);
    for (const auto term : sineTerms)
        s = s * x2 + term;

    cosine = c;
    sine = s * x;
}
} // namespace

void TimePrediction::run (const BinSource* sources, const PaddedBins<float>& energy, const PaddedBins<Complex>& input,
                          const PaddedBins<Complex>& previousInput, Complex* output) noexcept
{
    using namespace Float4;
    const auto* energies = energy.bins();
    const auto* inputs = input.bins();
    const auto* previous = previousInput.bins();
    const auto* rotations = paddedRotations.data() + 1;
    auto* mappedEnergies = mappedEnergy.data();
    auto* mappedInputs = mappedInput.data();
    const auto step = splat (rotationStepAngle);
    const auto zero = splat (0.0f);

    for (int k = 0; k < binCount; k += 4)
    {
        Vector source, slope;
        loadSources4 (sources + k, source, slope);
        const auto at = locate (source, binCount);

        // Written so that a NaN slope counts as zero.
        slope = select (slope > zero, slope, zero);
        const auto newEnergy = readAt4 (energies, at) * slope;

        Vector inRe, inIm, previousRe, previousIm;
        readAt4 (inputs, at, inRe, inIm);
        readAt4 (previous, at, previousRe, previousIm);

        // The input's phase change over one hop at the source, relative to the source's own centre
        // frequency: the rotation of the bin below, advanced by the fraction of one bin step.
        Vector cosine, sine;
        quarterTurnCosineSine (step * at.fraction, cosine, sine);
        Vector baseRe, baseIm;
        gather4 (rotations, at.below, baseRe, baseIm);

        Vector rotationRe, rotationIm, differenceRe, differenceIm, changeRe, changeIm;
        times4 (baseRe, baseIm, cosine, sine, rotationRe, rotationIm);
        timesConjugate4 (inRe, inIm, previousRe, previousIm, differenceRe, differenceIm);
        timesConjugate4 (differenceRe, differenceIm, rotationRe, rotationIm, changeRe, changeIm);

        const auto oldEnergy = load (mappedEnergies + k);
        const auto norm = select (newEnergy < oldEnergy, oldEnergy, newEnergy) + 1.0e-15f;
        store (mappedEnergies + k, newEnergy);
        storeComplex4 (mappedInputs + k, inRe, inIm);

        Vector outRe, outIm, predictedRe, predictedIm;
        loadComplex4 (output + k, outRe, outIm);
        times4 (outRe, outIm, changeRe, changeIm, predictedRe, predictedIm);
        storeComplex4 (output + k, predictedRe / norm, predictedIm / norm);
    }
}
