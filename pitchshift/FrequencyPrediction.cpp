#include "pitchshift/FrequencyPrediction.h"

#include "pitchshift/Simd.h"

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
                               const PaddedBins<Complex>& input, const TimePrediction& mapped, Complex* output,
                               float timeFactor, std::mt19937& random) noexcept
{
    const auto g = std::max (0.5f, timeFactor);
    // Only frames whose input advanced by less than half a hop draw their steps at random.
    if (g > 2.0f)
        return runWithRandomSteps (sources, regions, input.bins(), mapped.getMappedEnergies(), mapped.getMappedInputs(),
                                   output, g, random);

    runWithFixedSteps (sources, regions, input.bins(), mapped, output, g);
}

void FrequencyPrediction::runWithFixedSteps (const BinSource* sources, const PartialRegions& regions,
                                             const Complex* input, const TimePrediction& mapped, Complex* output,
                                             float step) noexcept
{
    Simd::run (
        [=, &regions, &mapped]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;
            const auto* region = regions.getRegions();
            const auto* energies = mapped.getMappedEnergies();
            const auto* inputs = mapped.getMappedInputs();
            const auto* sourceBins = mapped.getSourceBins();
            const auto* sourceFractions = mapped.getSourceFractions();
            auto* nearDifferenceRe = nearDifferences.re.data();
            auto* nearDifferenceIm = nearDifferences.im.data();
            auto* farDifferenceRe = farDifferences.re.data();
            auto* farDifferenceIm = farDifferences.im.data();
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

            // Whole steps from a source at least four bins up keep its fraction and move its bin, exactly:
            // those reads share its location.
            const auto unitSteps = step == 1.0f;
            const auto formDifferences = [=, binCount = binCount] (int k) QUORLE_INLINE_LAMBDA
            {
                const auto at = loadLocation4 (sourceFractions + k, sourceBins + k);
                Vector nearRe, nearIm, farRe, farIm;
                if (unitSteps && (bitsOf (loadInts (at.below) >= Mask { far, far, far, far }) == 0xf))
                {
                    readAt4 (input, at.movedBy (-1), nearRe, nearIm);
                    readAt4 (input, at.movedBy (-far), farRe, farIm);
                }
                else
                {
                    Vector source, slope;
                    loadSources4 (sources + k, source, slope);
                    readAt4 (input, locate (source - step, binCount), nearRe, nearIm);
                    readAt4 (input, locate (source - (float) far * step, binCount), farRe, farIm);
                }

                Vector mappedRe, mappedIm, re, im;
                loadComplex4 (inputs + k, mappedRe, mappedIm);
                timesConjugate4 (mappedRe, mappedIm, nearRe, nearIm, re, im);
                store (nearDifferenceRe + k, re);
                store (nearDifferenceIm + k, im);
                timesConjugate4 (mappedRe, mappedIm, farRe, farIm, re, im);
                store (farDifferenceRe + k, re);
                store (farDifferenceIm + k, im);
            };

            const auto formAhead = [=] (int k) QUORLE_INLINE_LAMBDA
            {
                const auto own = loadInts (region + k);
                const auto nearLinked = loadInts (region + k + 1) == own;
                const auto farLinked = loadInts (region + k + far) == own;
                const auto isAlone = ~(nearLinked | (loadInts (region + k - 1) == own));

                Vector differenceRe, differenceIm, outRe, outIm, nearRe, nearIm, farRe, farIm, ownRe, ownIm;
                differenceRe = load (nearDifferenceRe + k + 1);
                differenceIm = load (nearDifferenceIm + k + 1);
                storeComplex4 (near + k + 1, select (nearLinked, differenceRe, zero),
                               select (nearLinked, differenceIm, zero));
                loadComplex4 (output + k + 1, outRe, outIm);
                times4 (outRe, outIm, differenceRe, -differenceIm, nearRe, nearIm);

                differenceRe = load (farDifferenceRe + k + far);
                differenceIm = load (farDifferenceIm + k + far);
                storeComplex4 (farther + k + far, select (farLinked, differenceRe, zero),
                               select (farLinked, differenceIm, zero));
                loadComplex4 (output + k + far, outRe, outIm);
                times4 (outRe, outIm, differenceRe, -differenceIm, farRe, farIm);

                loadComplex4 (output + k, ownRe, ownIm);
                const auto sumRe = select (nearLinked, nearRe, zero) + select (farLinked, farRe, zero);
                const auto sumIm = select (nearLinked, nearIm, zero) + select (farLinked, farIm, zero);
                storeComplex4 (upper + k, select (isAlone, ownRe, sumRe), select (isAlone, ownIm, sumIm));
                store (magnitudes + k, squareRoot (load (energies + k)));
            };

            // The last four bins have no far upper neighbours; the entry past the last bin stays zero.
            const auto formLastAhead = [&regions, output, near, upper, nearDifferenceRe, nearDifferenceIm, magnitudes,
                                        energies, binCount = binCount]() QUORLE_INLINE_LAMBDA
            {
                store (magnitudes + binCount - far, squareRoot (load (energies + binCount - far)));
                for (int k = binCount - far; k < binCount; ++k)
                {
                    const auto isAlone = ! regions.areLinked (k - 1, k) && ! regions.areLinked (k + 1, k);
                    near[k + 1] = regions.areLinked (k + 1, k)
                                    ? Complex { nearDifferenceRe[k + 1], nearDifferenceIm[k + 1] }
                                    : Complex {};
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
            const auto advance = [near, farther, upper, magnitudes, inputs, output] (int k, Complex fromBelow)
                                     QUORLE_INLINE_LAMBDA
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
            // can stay in registers; the bins ahead are formed while it waits on each bin: the next four,
            // and the differences of the four after them.
            if (chainCount == 1)
            {
                formDifferences (0);
                formDifferences (4);
                formAhead (0);
                Complex lower {};
                for (int k = 0; k < binCount; k += 4)
                {
                    if (k + 8 < binCount)
                        formDifferences (k + 8);
                    if (k + 4 < binCount - far)
                        formAhead (k + 4);
                    else if (k + 4 == binCount - far)
                        formLastAhead();

                    for (int i = k; i < k + 4; ++i)
                        lower = advance (i, lower);
                }
                return;
            }

            for (int k = 0; k < binCount; k += 4)
                formDifferences (k);
            for (int k = 0; k < binCount - far; k += 4)
                formAhead (k);
            formLastAhead();

            auto longest = 0, shortest = binCount;
            for (int c = 0; c < chainCount; ++c)
            {
                longest = std::max (longest, starts[c + 1] - starts[c]);
                shortest = std::min (shortest, starts[c + 1] - starts[c]);
            }

            Complex lower[maxChains] {};
            auto offset = 0;
            const auto stepChains = [&] (int upTo) QUORLE_INLINE_LAMBDA
            {
                for (; offset < upTo; ++offset)
                {
                    for (int c = 0; c < chainCount; ++c)
                    {
                        const auto k = starts[c] + offset;
                        if (k < starts[c + 1])
                            lower[c] = advance (k, lower[c]);
                    }
                }
            };

            // Noise cuts the spectrum into many regions, so four chains, which then run in lanes while
            // all of them have bins past their first four.
            if (chainCount == maxChains && shortest > far)
            {
                stepChains (far);
                runFourChains (starts, far, shortest, lower, inputs, output);
                offset = shortest;
            }
            stepChains (longest);
        });
}

void FrequencyPrediction::runFourChains (const int* starts, int begin, int end, Complex* lower, const Complex* inputs,
                                         Complex* output) const noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            using namespace Float4;

            // advance() in four lanes, one chain each.
            Vector belowRe { lower[0].real(), lower[1].real(), lower[2].real(), lower[3].real() };
            Vector belowIm { lower[0].imag(), lower[1].imag(), lower[2].imag(), lower[3].imag() };
            const auto firstBins = loadInts (starts);
            for (int offset = begin; offset < end; ++offset)
            {
                const auto binVector = firstBins + offset;
                int bins[4], farBelow[4], next[4];
                for (int lane = 0; lane < 4; ++lane)
                {
                    bins[lane] = binVector[lane];
                    farBelow[lane] = bins[lane] - far;
                    next[lane] = bins[lane] + 1;
                }

                Vector restRe, restIm, outRe, outIm, productRe, productIm, termRe, termIm;
                gather4 (upperSums.data(), bins, restRe, restIm);
                gather4 (output, farBelow, outRe, outIm);
                gather4 (farProducts.data(), bins, productRe, productIm);
                times4 (outRe, outIm, productRe, productIm, termRe, termIm);

                auto sumRe = belowRe + (termRe + restRe);
                auto sumIm = belowIm + (termIm + restIm);
                auto q = sumRe * sumRe + sumIm * sumIm;
                const auto cancels = q <= splat (1.0e-15f);
                if (bitsOf (cancels) != 0)
                {
                    Vector inRe, inIm;
                    gather4 (inputs, bins, inRe, inIm);
                    sumRe = select (cancels, inRe, sumRe);
                    sumIm = select (cancels, inIm, sumIm);
                    q = select (cancels, inRe * inRe + inIm * inIm + 1.0e-15f, q);
                }

                Vector aheadRe, aheadIm;
                gather4 (nearProducts.data(), next, productRe, productIm);
                times4 (sumRe, sumIm, productRe, productIm, aheadRe, aheadIm);
                const auto estimate = inverseSquareRootEstimate (q);
                const auto magnitude =
                    Vector { mappedMagnitudes[(size_t) bins[0]], mappedMagnitudes[(size_t) bins[1]],
                             mappedMagnitudes[(size_t) bins[2]], mappedMagnitudes[(size_t) bins[3]] };
                const auto scale = magnitude * estimate;
                const auto refinement = newtonFactor (q, estimate);
                const auto gain = scale * refinement;
                scatter4 (output, bins, gain * sumRe, gain * sumIm);
                belowRe = aheadRe * scale * refinement;
                belowIm = aheadIm * scale * refinement;
            }

            for (int c = 0; c < 4; ++c)
                lower[c] = { belowRe[c], belowIm[c] };
        });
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
