#include "pitchshift/FrequencyPrediction.h"

#include "pitchshift/BinReads.h"

#include <algorithm>
#include <cmath>

using namespace BinReads;
using ComplexMath::times;

void FrequencyPrediction::prepare (FrameLayout layout) noexcept
{
    binCount = layout.binCount();
    far = (layout.frameLength + layout.hopLength / 2) / layout.hopLength;
    // The vector pass over the upper neighbours assumes it.
    jassert (far == 4);
    nearProducts.fill ({});
    farProducts.fill ({});
    upperSums.fill ({});
}

namespace
{
/** A uniform step in [lowest, bound) from the top 24 bits of the generator's next output. */
inline float drawStep (std::mt19937& random, float bound, float lowest) noexcept
{
    const auto u = (float) (random() >> 8) * 0x1.0p-24f;
    return lowest + (bound - lowest) * u;
}

/** The final output of one bin: the summed predictions' direction with the mapped magnitude. */
inline void finishBin (Complex& output, Complex sum, float mappedEnergy, Complex mappedInput) noexcept
{
    auto q = ComplexMath::squaredMagnitude (sum);
    if (q <= 1.0e-15f)
    {
        // The predictions cancel: keep the direction of the mapped input.
        sum = mappedInput;
        q = ComplexMath::squaredMagnitude (mappedInput) + 1.0e-15f;
    }

    const auto gain = std::sqrt (mappedEnergy / q);
    output = { gain * sum.real(), gain * sum.imag() };
}

inline void loadSources4 (const BinSource* sources, Vector& position, Vector& slope) noexcept
{
    const auto* f = reinterpret_cast<const float*> (sources);
    Float4::deinterleave (Float4::load (f), Float4::load (f + 4), position, slope);
}
} // namespace

void FrequencyPrediction::run (const BinSource* sources, const PaddedBins<Complex>& input, const float* mappedEnergies,
                               const Complex* mappedInputs, Complex* output, float timeFactor,
                               std::mt19937& random) noexcept
{
    const auto g = std::max (0.5f, timeFactor);
    // Only blocks whose input advanced by less than half a hop draw their steps at random.
    const auto isRandom = g > 2.0f;

    if (! isRandom)
        // With a fixed step nothing but the lower neighbours' final outputs changes during the
        // pass, so everything else is formed once per block.
        formNeighbourProducts (sources, input.bins(), mappedInputs, output, g);

    for (int part = 0; part < parts; ++part)
    {
        const auto begin = part * binCount / parts;
        const auto end = (part + 1) * binCount / parts;

        if (isRandom)
            runPartWithRandomSteps (begin, end, sources, input.bins(), mappedEnergies, mappedInputs, output, g, random);
        else
            runPart (begin, end, mappedEnergies, mappedInputs, output);
    }
}

void FrequencyPrediction::formNeighbourProducts (const BinSource* sources, const Complex* input, const Complex* mapped,
                                                 const Complex* output, float step) noexcept
{
    using namespace Float4;

    // y x conj (input one and four steps below the source), for every bin; the entries of bins
    // without such a neighbour are never used.
    for (int k = 0; k < binCount; k += 4)
    {
        Vector source, slope, yRe, yIm, wRe, wIm, re, im;
        loadSources4 (sources + k, source, slope);
        loadComplex4 (mapped + k, yRe, yIm);

        readAt4 (input, locate (source - step, binCount), wRe, wIm);
        timesConjugate4 (yRe, yIm, wRe, wIm, re, im);
        storeComplex4 (nearProducts.data() + k, re, im);

        readAt4 (input, locate (source - (float) far * step, binCount), wRe, wIm);
        timesConjugate4 (yRe, yIm, wRe, wIm, re, im);
        storeComplex4 (farProducts.data() + k, re, im);
    }

    // The upper neighbours' outputs are still their time predictions when a bin is reached, and
    // their products are the conjugates of the lower ones one and four bins up.
    auto* upper = upperSums.data();
    const auto* near = nearProducts.data();
    const auto* farther = farProducts.data();

    // The last vector of four bins has no far upper neighbours.
    for (int k = 0; k < binCount - far; k += 4)
    {
        Vector outRe, outIm, productRe, productIm, nearRe, nearIm, farRe, farIm;
        loadComplex4 (output + k + 1, outRe, outIm);
        loadComplex4 (near + k + 1, productRe, productIm);
        times4 (outRe, outIm, productRe, -productIm, nearRe, nearIm);
        loadComplex4 (output + k + far, outRe, outIm);
        loadComplex4 (farther + k + far, productRe, productIm);
        times4 (outRe, outIm, productRe, -productIm, farRe, farIm);
        storeComplex4 (upper + k, nearRe + farRe, nearIm + farIm);
    }
    for (int k = binCount - far; k < binCount - 1; ++k)
        upper[k] = times (output[k + 1], std::conj (near[k + 1]));
    upper[binCount - 1] = {};
}

void FrequencyPrediction::runPart (int begin, int end, const float* energies, const Complex* inputs,
                                   Complex* output) const noexcept
{
    const auto* near = nearProducts.data();
    const auto* farther = farProducts.data();
    const auto* upper = upperSums.data();

    // The recursion. Only the nearest lower neighbour's term lies on the critical path: it is added
    // last, and formed as gain x (sum x product) while the gain is still being computed.
    auto lower = begin >= 1 ? times (output[begin - 1], near[begin]) : Complex {};
    for (int k = begin; k < end; ++k)
    {
        auto rest = upper[k];
        if (k >= far)
            rest = times (output[k - far], farther[k]) + rest;

        auto sum = k >= 1 ? lower + rest : rest;
        auto q = ComplexMath::squaredMagnitude (sum);
        if (q <= 1.0e-15f)
        {
            // The predictions cancel: keep the direction of the mapped input.
            sum = inputs[k];
            q = ComplexMath::squaredMagnitude (sum) + 1.0e-15f;
        }

        const auto ahead = k + 1 < binCount ? times (sum, near[k + 1]) : Complex {};
        const auto gain = std::sqrt (energies[k] / q);
        output[k] = { gain * sum.real(), gain * sum.imag() };
        lower = { gain * ahead.real(), gain * ahead.imag() };
    }
}

void FrequencyPrediction::runPartWithRandomSteps (int begin, int end, const BinSource* sources, const Complex* input,
                                                  const float* energies, const Complex* inputs, Complex* output,
                                                  float g, std::mt19937& random) const noexcept
{
    const auto h = 4.0f - g;

    const auto product = [&] (int bin, float step)
    { return ComplexMath::timesConjugate (inputs[bin], readAt (input, sources[bin].sourceBin - step, binCount)); };

    // Each side of each bin draws its own step, lower side first.
    for (int k = begin; k < end; ++k)
    {
        Complex sum {};

        if (k >= 1)
        {
            const auto e = drawStep (random, g, h);
            sum += times (output[k - 1], product (k, e));
            if (k >= far)
                sum += times (output[k - far], product (k, (float) far * e));
        }

        if (k < binCount - 1)
        {
            const auto e = drawStep (random, g, h);
            sum += times (output[k + 1], std::conj (product (k + 1, e)));
            if (k < binCount - far)
                sum += times (output[k + far], std::conj (product (k + far, (float) far * e)));
        }

        finishBin (output[k], sum, energies[k], inputs[k]);
    }
}
