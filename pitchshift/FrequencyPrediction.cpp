#include "pitchshift/FrequencyPrediction.h"

#include "pitchshift/VectorDispatch.h"

#include "pitchshift/BinReads.h"

#include <algorithm>
#include <cmath>

using namespace BinReads;
using ComplexMath::times;

void FrequencyPrediction::prepare (FrameLayout layout) noexcept
{
    binCount = layout.binCount();
    jassert ((layout.frameLength + layout.hopLength / 2) / layout.hopLength == far);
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

/** The final output of one bin: the direction of sum (or, where it vanishes, of fallback) with the
    mapped magnitude. */
inline Complex withMappedMagnitude (Complex sum, float mappedEnergy, Complex fallback) noexcept
{
    auto q = ComplexMath::squaredMagnitude (sum);
    if (q <= 1.0e-15f)
    {
        sum = fallback;
        q = ComplexMath::squaredMagnitude (fallback) + 1.0e-15f;
    }

    const auto gain = std::sqrt (mappedEnergy / q);
    return { gain * sum.real(), gain * sum.imag() };
}

inline void loadSources4 (const BinSource* sources, Vector& position, Vector& slope) noexcept
{
    const auto* f = reinterpret_cast<const float*> (sources);
    Float4::deinterleave (Float4::load (f), Float4::load (f + 4), position, slope);
}
} // namespace

void FrequencyPrediction::run (const BinSource* sources, const PartialRegions& regions,
                               const PaddedBins<Complex>& input, const float* mappedEnergies,
                               const Complex* mappedInputs, Complex* output, float timeFactor,
                               std::mt19937& random) noexcept
{
    const auto g = std::max (0.5f, timeFactor);
    // Only frames whose input advanced by less than half a hop draw their steps at random.
    if (g > 2.0f)
        return runWithRandomSteps (sources, regions, input.bins(), mappedEnergies, mappedInputs, output, g, random);

    // With a fixed step nothing but the lower neighbours' final outputs changes during the pass, so
    // everything else is formed once per frame.
    formNeighbourProducts (sources, regions, input.bins(), mappedInputs, output, g);
    runWithFixedSteps (regions, mappedEnergies, mappedInputs, output);
}

QUORLE_VECTOR_CLONES
void FrequencyPrediction::formNeighbourProducts (const BinSource* sources, const PartialRegions& regions,
                                                 const Complex* input, const Complex* mapped, const Complex* output,
                                                 float step) noexcept
{
    using namespace Float4;

    // y x conj (input one and four steps below the source), for every bin, and zero where that
    // neighbour lies in another region (or below bin 0): the recursion then adds the terms without
    // asking.
    const auto* region = regions.getRegions();
    const auto zero = splat (0.0f);
    for (int k = 0; k < binCount; k += 4)
    {
        const auto own = loadInts (region + k);
        const auto hasNear = loadInts (region + k - 1) == own;
        const auto hasFar = k >= far ? loadInts (region + k - far) == own : Mask {};

        Vector source, slope, yRe, yIm, wRe, wIm, re, im;
        loadSources4 (sources + k, source, slope);
        loadComplex4 (mapped + k, yRe, yIm);

        readAt4 (input, locate (source - step, binCount), wRe, wIm);
        timesConjugate4 (yRe, yIm, wRe, wIm, re, im);
        storeComplex4 (nearProducts.data() + k, select (hasNear, re, zero), select (hasNear, im, zero));

        readAt4 (input, locate (source - (float) far * step, binCount), wRe, wIm);
        timesConjugate4 (yRe, yIm, wRe, wIm, re, im);
        storeComplex4 (farProducts.data() + k, select (hasFar, re, zero), select (hasFar, im, zero));
    }

    // The upper neighbours' outputs are still their time predictions when a bin is reached, and
    // their products are the conjugates of the lower ones one and four bins up; each counts only
    // within the bin's region.
    const auto* near = nearProducts.data();
    const auto* farther = farProducts.data();
    auto* upper = upperSums.data();

    // A bin alone in its region keeps its own time prediction there instead, which the recursion
    // then gives the mapped magnitude like any sum.
    for (int k = 0; k < binCount - far; k += 4)
    {
        const auto own = loadInts (region + k);
        const auto nearLinked = loadInts (region + k + 1) == own;
        const auto farLinked = loadInts (region + k + far) == own;
        const auto isAlone = ~(nearLinked | (loadInts (region + k - 1) == own));

        Vector outRe, outIm, productRe, productIm, nearRe, nearIm, farRe, farIm, ownRe, ownIm;
        loadComplex4 (output + k, ownRe, ownIm);
        loadComplex4 (output + k + 1, outRe, outIm);
        loadComplex4 (near + k + 1, productRe, productIm);
        times4 (outRe, outIm, productRe, -productIm, nearRe, nearIm);
        loadComplex4 (output + k + far, outRe, outIm);
        loadComplex4 (farther + k + far, productRe, productIm);
        times4 (outRe, outIm, productRe, -productIm, farRe, farIm);
        const auto sumRe = select (nearLinked, nearRe, zero) + select (farLinked, farRe, zero);
        const auto sumIm = select (nearLinked, nearIm, zero) + select (farLinked, farIm, zero);
        storeComplex4 (upper + k, select (isAlone, ownRe, sumRe), select (isAlone, ownIm, sumIm));
    }

    // The last four bins have no far upper neighbours.
    for (int k = binCount - far; k < binCount; ++k)
    {
        const auto isAlone = ! regions.areLinked (k - 1, k) && ! regions.areLinked (k + 1, k);
        upper[k] = isAlone                      ? output[k]
                 : regions.areLinked (k + 1, k) ? times (output[k + 1], std::conj (near[k + 1]))
                                                : Complex {};
    }
}

QUORLE_VECTOR_CLONES
void FrequencyPrediction::runWithFixedSteps (const PartialRegions& regions, const float* energies,
                                             const Complex* inputs, Complex* output) const noexcept
{
    const auto* near = nearProducts.data();
    const auto* farther = farProducts.data();
    const auto* upper = upperSums.data();
    const auto* region = regions.getRegions();

    // The recursion runs through each region on its own, so the spectrum is cut at region starts
    // near its quarters into chains that run side by side, each bin in the same arithmetic as in a
    // single pass, while the processor overlaps their latencies.
    constexpr int maxChains = 4;
    int starts[maxChains + 1] = { 0 };
    auto chainCount = 1;
    for (int q = 1; q < maxChains; ++q)
    {
        auto b = std::max (q * binCount / maxChains, starts[chainCount - 1] + 1);
        while (b < binCount && region[b] == region[b - 1])
            ++b;
        if (b < binCount)
            starts[chainCount++] = b;
    }
    starts[chainCount] = binCount;

    auto longest = 0;
    for (int c = 0; c < chainCount; ++c)
        longest = std::max (longest, starts[c + 1] - starts[c]);

    // One bin: its final output from the term its lower neighbour hands up, and the term it hands
    // up in turn. Only that term lies on a chain's critical path: it is added last, and formed as
    // gain x (sum x product) while the gain is still being computed. The products are zero across
    // region boundaries, so a region's first bin adds nothing from below and its last bin hands
    // nothing up; a chain starts with nothing from below.
    const auto advance = [near, farther, upper, energies, inputs, output] (int k, Complex fromBelow) noexcept
    {
        auto rest = upper[k];
        if (k >= far)
            rest = times (output[k - far], farther[k]) + rest;

        auto sum = fromBelow + rest;
        auto q = ComplexMath::squaredMagnitude (sum);
        if (q <= 1.0e-15f)
        {
            // The predictions cancel: keep the direction of the mapped input.
            sum = inputs[k];
            q = ComplexMath::squaredMagnitude (sum) + 1.0e-15f;
        }

        const auto ahead = times (sum, near[k + 1]);
        const auto gain = std::sqrt (energies[k] / q);
        output[k] = { gain * sum.real(), gain * sum.imag() };
        return Complex { gain * ahead.real(), gain * ahead.imag() };
    };

    // A clean note leaves one region over most of the spectrum, so one chain, whose handed-up term
    // can stay in registers.
    if (chainCount == 1)
    {
        Complex lower {};
        for (int k = 0; k < binCount; ++k)
            lower = advance (k, lower);
        return;
    }

    Complex lower[maxChains] {};
    for (int step = 0; step < longest; ++step)
    {
        for (int c = 0; c < chainCount; ++c)
        {
            const auto k = starts[c] + step;
            if (k < starts[c + 1])
                lower[c] = advance (k, lower[c]);
        }
    }
}

void FrequencyPrediction::runWithRandomSteps (const BinSource* sources, const PartialRegions& regions,
                                              const Complex* input, const float* energies, const Complex* inputs,
                                              Complex* output, float g, std::mt19937& random) const noexcept
{
    const auto h = 4.0f - g;

    const auto product = [&] (int bin, float step)
    { return ComplexMath::timesConjugate (inputs[bin], readAt (input, sources[bin].sourceBin - step, binCount)); };

    // Each side of each bin draws its own step, lower side first.
    for (int k = 0; k < binCount; ++k)
    {
        Complex sum {};
        auto hasNeighbour = false;

        if (k >= 1)
        {
            const auto e = drawStep (random, g, h);
            if (regions.areLinked (k - 1, k))
            {
                hasNeighbour = true;
                sum += times (output[k - 1], product (k, e));
                if (k >= far && regions.areLinked (k - far, k))
                    sum += times (output[k - far], product (k, (float) far * e));
            }
        }

        if (k < binCount - 1)
        {
            const auto e = drawStep (random, g, h);
            if (regions.areLinked (k + 1, k))
            {
                hasNeighbour = true;
                sum += times (output[k + 1], std::conj (product (k + 1, e)));
                if (regions.areLinked (k + far, k))
                    sum += times (output[k + far], std::conj (product (k + far, (float) far * e)));
            }
        }

        // The predictions cancel: keep the direction of the mapped input; a bin alone in its region
        // keeps its time prediction's.
        output[k] = withMappedMagnitude (hasNeighbour ? sum : output[k], energies[k], inputs[k]);
    }
}
