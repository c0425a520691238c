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
} // namespace

void FrequencyPrediction::run (const BinSource* sources, const PartialRegions& regions,
                               const PaddedBins<Complex>& input, const TimePrediction& mapped, Complex* output,
                               float timeFactor, std::mt19937& random) noexcept
{
    const auto g = stepFor (timeFactor);
    // Only frames whose input advanced by less than half a hop draw their steps at random.
    if (g > 2.0f)
        return runWithRandomSteps (sources, regions, input.bins(), mapped.getMappedEnergies(),
                                   mapped.getMappedInputs(), output, g, random);

    runWithFixedSteps (regions, mapped, output);
}

QUORLE_VECTOR_CLONES
void FrequencyPrediction::runWithFixedSteps (const PartialRegions& regions, const TimePrediction& mapped,
                                             Complex* output) noexcept
{
    using namespace Float4;
    const auto* region = regions.getRegions();
    const auto* energies = mapped.getMappedEnergies();
    const auto* inputs = mapped.getMappedInputs();
    const auto* nearDifferences = mapped.getNearDifferences();
    const auto* farDifferences = mapped.getFarDifferences();
    auto* near = nearProducts.data();
    auto* farther = farProducts.data();
    auto* upper = upperSums.data();
    auto* magnitudes = mappedMagnitudes.data();
    const auto zero = splat (0.0f);

    // With a fixed step nothing but the lower neighbours' final outputs changes during the pass, so
    // everything else is formed ahead of it, four bins at a time. The neighbour differences count
    // only within a region: elsewhere the products are zero, and the recursion adds them without
    // asking. Bin 0 has no lower neighbours. The upper neighbours' outputs are still their time
    // predictions when a bin is reached, and their products are the lower ones one and four bins
    // up; each counts only within the bin's region. A bin alone in its region keeps its own time
    // prediction there instead, which the recursion then gives the mapped magnitude like any sum.
    near[0] = {};
    std::fill (farther, farther + far, Complex {});
    const auto formAhead = [=] (int k) noexcept
    {
        const auto own = loadInts (region + k);
        const auto nearLinked = loadInts (region + k + 1) == own;
        const auto farLinked = loadInts (region + k + far) == own;
        const auto isAlone = ~(nearLinked | (loadInts (region + k - 1) == own));

        Vector differenceRe, differenceIm, outRe, outIm, nearRe, nearIm, farRe, farIm, ownRe, ownIm;
        loadComplex4 (nearDifferences + k + 1, differenceRe, differenceIm);
        storeComplex4 (near + k + 1, select (nearLinked, differenceRe, zero), select (nearLinked, differenceIm, zero));
        loadComplex4 (output + k + 1, outRe, outIm);
        times4 (outRe, outIm, differenceRe, -differenceIm, nearRe, nearIm);

        loadComplex4 (farDifferences + k + far, differenceRe, differenceIm);
        storeComplex4 (farther + k + far, select (farLinked, differenceRe, zero), select (farLinked, differenceIm, zero));
        loadComplex4 (output + k + far, outRe, outIm);
        times4 (outRe, outIm, differenceRe, -differenceIm, farRe, farIm);

        loadComplex4 (output + k, ownRe, ownIm);
        const auto sumRe = select (nearLinked, nearRe, zero) + select (farLinked, farRe, zero);
        const auto sumIm = select (nearLinked, nearIm, zero) + select (farLinked, farIm, zero);
        storeComplex4 (upper + k, select (isAlone, ownRe, sumRe), select (isAlone, ownIm, sumIm));
        store (magnitudes + k, squareRoot (load (energies + k)));
    };

    // The last four bins have no far upper neighbours; the entry past the last bin stays zero.
    const auto formLastAhead = [&regions, output, near, upper, nearDifferences, magnitudes, energies,
                                binCount = binCount] () noexcept
    {
        store (magnitudes + binCount - far, squareRoot (load (energies + binCount - far)));
        for (int k = binCount - far; k < binCount; ++k)
        {
            const auto isAlone = ! regions.areLinked (k - 1, k) && ! regions.areLinked (k + 1, k);
            near[k + 1] = regions.areLinked (k + 1, k) ? nearDifferences[k + 1] : Complex {};
            upper[k] = isAlone                      ? output[k]
                     : regions.areLinked (k + 1, k) ? times (output[k + 1], std::conj (near[k + 1]))
                                                    : Complex {};
        }
    };

    // One bin: its final output from the term its lower neighbour hands up, and the term it hands
    // up in turn. Only that term lies on a chain's critical path: it is added last, and formed as
    // gain x (sum x product) while the gain is still being computed. The products are zero across
    // region boundaries, so a region's first bin adds nothing from below and its last bin hands
    // nothing up; a chain starts with nothing from below.
    const auto advance = [near, farther, upper, magnitudes, inputs, output] (int k, Complex fromBelow) noexcept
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

        // The gain is magnitude / sqrt (q): an estimate scales both terms while its Newton factor
        // is still being formed, which comes last.
        const auto ahead = times (sum, near[k + 1]);
        const auto estimate = Float4::inverseSquareRootEstimate (q);
        const auto scale = magnitudes[k] * estimate;
        const auto refinement = Float4::newtonFactor (q, estimate);
        const auto gain = scale * refinement;
        output[k] = { gain * sum.real(), gain * sum.imag() };
        return Complex { ahead.real() * scale * refinement, ahead.imag() * scale * refinement };
    };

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

    // A clean note leaves one region over most of the spectrum, so one chain, whose handed-up term
    // can stay in registers; the next four bins are formed while it waits on each bin.
    if (chainCount == 1)
    {
        formAhead (0);
        Complex lower {};
        for (int k = 0; k < binCount; k += 4)
        {
            if (k + 4 < binCount - far)
                formAhead (k + 4);
            else if (k + 4 == binCount - far)
                formLastAhead();

            for (int i = k; i < k + 4; ++i)
                lower = advance (i, lower);
        }
        return;
    }

    for (int k = 0; k < binCount - far; k += 4)
        formAhead (k);
    formLastAhead();

    auto longest = 0;
    for (int c = 0; c < chainCount; ++c)
        longest = std::max (longest, starts[c + 1] - starts[c]);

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
