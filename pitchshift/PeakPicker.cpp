#include "pitchshift/PeakPicker.h"

#include "pitchshift/Simd.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace Float4;
using ComplexMath::Complex;

constexpr double twoPi = 6.283185307179586476925286766559;

float decibelsToPowerRatio (float decibels) noexcept
{
    return std::pow (10.0f, decibels / 10.0f);
}

/** The squared magnitudes of eight consecutive bins, in eight lanes (one AVX register in the wide
    build, two SSE ones in the baseline). The parts are split within each half of the register, which
    leaves the bins in the order 0, 1, 4, 5, 2, 3, 6, 7 until the last step. */
QUORLE_ALWAYS_INLINE Float8::Vector energiesOf (const Complex* bins) noexcept
{
    const auto first = Float8::load (reinterpret_cast<const float*> (bins));
    const auto second = Float8::load (reinterpret_cast<const float*> (bins + 4));
    const auto re = __builtin_shufflevector (first, second, 0, 2, 8, 10, 4, 6, 12, 14);
    const auto im = __builtin_shufflevector (first, second, 1, 3, 9, 11, 5, 7, 13, 15);
    const auto energies = re * re + im * im;
    return __builtin_shufflevector (energies, energies, 0, 1, 4, 5, 2, 3, 6, 7);
}

/** What the centres read besides the two spectra. */
struct CentreSource
{
    /** Bin 0 of the energies, with a readable bin below it and zero bins above the last. */
    const float* energies;
    const float* centrePhases;
    float binsPerRadian;
};

/** The four complex bins at k, split into real and imaginary parts. */
inline void gather (const Complex* bins, const int* k, Vector& re, Vector& im) noexcept
{
    using Pairs = double __attribute__ ((vector_size (16)));
    double pair[4];
    for (int lane = 0; lane < 4; ++lane)
        std::memcpy (pair + lane, bins + k[lane], sizeof (double));
    deinterleave ((Vector) Pairs { pair[0], pair[1] }, (Vector) Pairs { pair[2], pair[3] }, re, im);
}

/** The centres of the peaks at four bins, in lanes: PeakPicker::centreOf() at each. */
QUORLE_ALWAYS_INLINE Vector centresAt (const int* bins, const Complex* input, const Complex* previousInput,
                                       const CentreSource& source) noexcept
{
    const auto k = loadInts (bins);
    Vector re, im, previousRe, previousIm;
    gather (input, bins, re, im);
    gather (previousInput, bins, previousRe, previousIm);
    const Vector centrePhase { source.centrePhases[bins[0]], source.centrePhases[bins[1]], source.centrePhases[bins[2]],
                               source.centrePhases[bins[3]] };

    // The phase turned in one hop, less what the bin centre turns: the frequency offset from the
    // centre. A steady partial within two bins of the centre gives it without ambiguity.
    const auto turnedRe = re * previousRe + im * previousIm;
    const auto turnedIm = im * previousRe - re * previousIm;
    auto deviation = angleOf (turnedIm, turnedRe) - centrePhase;
    const auto wholeTurns = deviation / splat (6.2831855f);
    // Only a NaN is left alone.
    const auto absTurns = select (wholeTurns < splat (0.0f), -wholeTurns, wholeTurns);
    deviation =
        select (absTurns < splat (1.0e6f), deviation - splat (6.2831855f) * roundToWhole (wholeTurns), deviation);
    const auto offset = deviation * splat (source.binsPerRadian);
    const auto atBin = __builtin_convertvector(k, Vector);

    // A maximum lies within a bin of its partial; anything else is not a steady partial.
    const auto absOffset = select (offset < splat (0.0f), -offset, offset);
    const auto fromPhase = (turnedRe * turnedRe + turnedIm * turnedIm > splat (0.0f)) & (absOffset <= splat (1.0f));
    const auto centre = atBin + offset;
    if (bitsOf (fromPhase) == 0xf)
        return centre;

    // A parabola through the log energies; the window's main lobe is close to a Gaussian. Four
    // bins from the one below each peak, transposed into the bin below, the bin and the bin above
    // at the four peaks; the spectrum is mirrored below bin 0.
    auto below = load (source.energies + bins[0] - 1), energy = load (source.energies + bins[1] - 1);
    auto above = load (source.energies + bins[2] - 1), twoAbove = load (source.energies + bins[3] - 1);
    transpose (below, energy, above, twoAbove);
    below = select (k == Mask {}, energy, below);
    const auto a = logOf (below + splat (1.0e-30f));
    const auto b = logOf (energy + splat (1.0e-30f));
    const auto c = logOf (above + splat (1.0e-30f));
    const auto curvature = a - splat (2.0f) * b + c;
    auto vertex = select (curvature < splat (0.0f), splat (0.5f) * (a - c) / curvature, splat (0.0f));
    vertex = select (vertex < splat (-0.5f), splat (-0.5f), select (splat (0.5f) < vertex, splat (0.5f), vertex));
    return select (fromPhase, centre, atBin + vertex);
}

/** For each bit pattern of four lanes, the lanes set, lowest first. */
constexpr int setLanes[16][4] = { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 0, 1, 0, 0 },
                                  { 2, 0, 0, 0 }, { 0, 2, 0, 0 }, { 1, 2, 0, 0 }, { 0, 1, 2, 0 },
                                  { 3, 0, 0, 0 }, { 0, 3, 0, 0 }, { 1, 3, 0, 0 }, { 0, 1, 3, 0 },
                                  { 2, 3, 0, 0 }, { 0, 2, 3, 0 }, { 1, 2, 3, 0 }, { 0, 1, 2, 3 } };
} // namespace

void PeakPicker::prepare (FrameLayout layout) noexcept
{
    jassert (layout.binCount() % 8 == 0);
    binCount = layout.binCount();
    frameLength = layout.frameLength;
    binsPerRadian = (float) ((double) layout.frameLength / (twoPi * (double) layout.hopLength));
    const auto hopsPerFrame = (double) layout.frameLength / (double) layout.hopLength;
    for (int k = 0; k < binCount; ++k)
    {
        const auto centreTurns = ((double) k + 0.5) / hopsPerFrame;
        centrePhases[(size_t) k] = (float) (twoPi * (centreTurns - std::floor (centreTurns)));
    }
    peaks.clear();
}

void PeakPicker::computeEnergies (const Complex* input, float* energy) noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            // A copy of the count, which the stores below cannot be taken to change.
            const auto bins = binCount;
            jassert (bins % 8 == 0);
            for (int k = 0; k < bins; k += 8)
            {
                const auto e = energiesOf (input + k);
                Float8::store (energy + k, e);
                Float8::store (paddedEnergies.data() + 1 + k, e);
            }
            std::fill (paddedEnergies.data() + 1 + bins, paddedEnergies.data() + 4 + bins, 0.0f);
        });
}

float PeakPicker::centreOf (int k, const Complex* input, const Complex* previousInput) const noexcept
{
    const int bins[4] = { k, k, k, k };
    return centresAt (bins, input, previousInput, { paddedEnergies.data() + 1, centrePhases.data(), binsPerRadian })[0];
}

void PeakPicker::find (const Complex* input, const Complex* previousInput, float* energy, float transposeFactor,
                       float multiplicativeLimit) noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            // Copies of the members the loops read, which their stores cannot be taken to change.
            const auto bins = binCount;
            const auto length = (float) frameLength;
            jassert (bins % 8 == 0);

            // The energies and the largest of them, NaNs included as *std::max_element would take them: the
            // lanes start from bin 0, so a NaN there is the result and any other NaN is passed over.
            auto largestLanes = Float8::splat (energiesOf (input)[0]);
            for (int k = 0; k < bins; k += 8)
            {
                const auto e = energiesOf (input + k);
                Float8::store (energy + k, e);
                Float8::store (paddedEnergies.data() + 1 + k, e);
                largestLanes = e > largestLanes ? e : largestLanes;
            }
            std::fill (paddedEnergies.data() + 1 + bins, paddedEnergies.data() + 4 + bins, 0.0f);
            auto largest = largestLanes[0];
            for (int lane = 1; lane < 8; ++lane)
                largest = largestLanes[lane] > largest ? largestLanes[lane] : largest;
            const auto floor = largest * decibelsToPowerRatio (floorDb);

            // Each bin's energy where it is a local maximum above the floor (a plateau counts once, at its
            // lowest bin), zero elsewhere; the bins beyond either end are zero.
            const auto* sum = energy;
            auto* maximum = maxima.data() + maximaPad;
            const auto maximumAt = [sum, floor] (int k, float below, float above)
            { return sum[k] > floor && sum[k] > below && sum[k] >= above ? sum[k] : 0.0f; };

            maximum[0] = maximumAt (0, 0.0f, sum[1]);
            const auto floorLanes = Float8::splat (floor);
            auto bin = 1;
            for (; bin + 8 < bins; bin += 8)
            {
                const auto centre = Float8::load (sum + bin);
                const auto isMaximum = (centre > floorLanes) & (centre > Float8::load (sum + bin - 1))
                                     & (centre >= Float8::load (sum + bin + 1));
                Float8::store (maximum + bin, isMaximum ? centre : Float8::splat (0.0f));
            }
            for (; bin < bins; ++bin)
                maximum[bin] = maximumAt (bin, sum[bin - 1], bin + 1 < bins ? sum[bin + 1] : 0.0f);
            std::fill (maximum + bins, maximum + bins + maximaPad, 0.0f);

            // A side lobe of a much louder maximum nearby is no partial: the loudest maximum within reach
            // on either side is the larger of two runs of four bins.
            static_assert (sideLobeReachBins == 8 && maximaPad >= sideLobeReachBins + 4);
            auto* loudest = loudestOfFour.data() + maximaPad;
            for (int k = -sideLobeReachBins; k < bins + sideLobeReachBins; k += 8)
            {
                const auto firstTwo = Float8::largerOf (Float8::load (maximum + k), Float8::load (maximum + k + 1));
                const auto lastTwo = Float8::largerOf (Float8::load (maximum + k + 2), Float8::load (maximum + k + 3));
                Float8::store (loudest + k, Float8::largerOf (firstTwo, lastTwo));
            }

            // The bins of the maxima that are no side lobes, eight bins at a time; runs of bins without a
            // maximum, as in a clean spectrum, cost one test.
            const auto sideLobe = Float8::splat (decibelsToPowerRatio (sideLobeDb));
            auto peakCount = 0;
            for (int k = 0; k < bins; k += 8)
            {
                const auto e = Float8::load (maximum + k);
                const auto isMaximum = e > Float8::splat (0.0f);
                if (Float8::bitsOf (isMaximum) == 0)
                    continue;

                const auto loudestBelow =
                    Float8::largerOf (Float8::load (loudest + k - 8), Float8::load (loudest + k - 4));
                const auto loudestAbove =
                    Float8::largerOf (Float8::load (loudest + k + 1), Float8::load (loudest + k + 5));
                const auto loudestNearby = Float8::largerOf (loudestBelow, loudestAbove);
                const auto lanes = Float8::bitsOf (isMaximum & ~(e < sideLobe * loudestNearby));
                for (const auto half : { 0, 4 })
                {
                    const auto halfLanes = (lanes >> half) & 0xf;
                    const auto laneBins =
                        loadInts (setLanes[halfLanes]) + Mask { k + half, k + half, k + half, k + half };
                    std::memcpy (peakBins.data() + peakCount, &laneBins, sizeof (laneBins));
                    peakCount += __builtin_popcount ((unsigned) halfLanes);
                }
            }
            const auto noBins = Mask {};
            std::memcpy (peakBins.data() + peakCount, &noBins, sizeof (noBins));

            // The centres, four peaks at a time, and where the map moves them.
            const CentreSource source { paddedEnergies.data() + 1, centrePhases.data(), binsPerRadian };
            peaks.clear();
            for (int p = 0; p < peakCount; p += 4)
            {
                const auto inputBins = centresAt (peakBins.data() + p, input, previousInput, source);
                const auto frequency = (inputBins + splat (0.5f)) / splat (length);
                const auto mapped = select (frequency > splat (multiplicativeLimit),
                                            frequency + splat (multiplicativeLimit * (transposeFactor - 1.0f)),
                                            splat (transposeFactor) * frequency);
                const auto outputBins = splat (length) * mapped - splat (0.5f);
                for (int lane = 0; lane < 4 && p + lane < peakCount; ++lane)
                    peaks.push_back ({ inputBins[lane], outputBins[lane] });
            }
        });
}
