#include "pitchshift/PeakPicker.h"

#include "pitchshift/Float4.h"
#include "pitchshift/VectorDispatch.h"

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

// Eight lanes for the passes over every bin: one AVX register in the x86-64-v3 build, two SSE
// registers in the baseline one. These helpers are internal and inlined into those passes, so their
// 32-byte vectors never cross a call whose ABI differs between the two builds; the compiler's warning
// that they would (reported at the end of the file) is silenced for this file.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace Float8
{
using Wide = float __attribute__ ((vector_size (32)));
using WideMask = int __attribute__ ((vector_size (32)));

inline Wide load (const float* source) noexcept
{
    Wide v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

inline void store (float* destination, const Wide& v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

inline Wide splat (float x) noexcept
{
    return Wide { x, x, x, x, x, x, x, x };
}

inline Wide largerOf (const Wide& a, const Wide& b) noexcept
{
    return a > b ? a : b;
}

/** One bit per lane, lane 0 in bit 0. */
inline int bitsOf (const WideMask& mask) noexcept
{
    return Float4::bitsOf (__builtin_shufflevector (mask, mask, 0, 1, 2, 3))
         | Float4::bitsOf (__builtin_shufflevector (mask, mask, 4, 5, 6, 7)) << 4;
}

/** The squared magnitudes of eight consecutive bins. */
inline Wide energiesOf (const Complex* bins) noexcept
{
    const auto first = load (reinterpret_cast<const float*> (bins));
    const auto second = load (reinterpret_cast<const float*> (bins + 4));
    const auto re = __builtin_shufflevector (first, second, 0, 2, 4, 6, 8, 10, 12, 14);
    const auto im = __builtin_shufflevector (first, second, 1, 3, 5, 7, 9, 11, 13, 15);
    return re * re + im * im;
}
} // namespace Float8

/** What the centres read besides the two spectra. */
struct CentreSource
{
    const float* energies;
    const float* centrePhases;
    int binCount;
    float binsPerRadian;
};

/** The centres of the peaks at four bins, in lanes: PeakPicker::centreOf() at each. */
__attribute__ ((always_inline)) inline Vector centresAt (const int* bins, const Complex* input, const Complex* previousInput,
                                                        const CentreSource& source) noexcept
{
    const auto k = loadInts (bins);
    Vector re, im, previousRe, previousIm, centrePhase, energy, below, above;
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto bin = k[lane];
        re[lane] = input[bin].real();
        im[lane] = input[bin].imag();
        previousRe[lane] = previousInput[bin].real();
        previousIm[lane] = previousInput[bin].imag();
        centrePhase[lane] = source.centrePhases[bin];
        // The spectrum is mirrored below bin 0.
        below[lane] = source.energies[bin > 0 ? bin - 1 : 0];
        energy[lane] = source.energies[bin];
        above[lane] = bin + 1 < source.binCount ? source.energies[bin + 1] : 0.0f;
    }

    // The phase turned in one hop, less what the bin centre turns: the frequency offset from the
    // centre. A steady partial within two bins of the centre gives it without ambiguity.
    const auto turnedRe = re * previousRe + im * previousIm;
    const auto turnedIm = im * previousRe - re * previousIm;
    auto deviation = angleOf (turnedIm, turnedRe) - centrePhase;
    const auto wholeTurns = deviation / splat (6.2831855f);
    // Only a NaN is left alone.
    const auto absTurns = select (wholeTurns < splat (0.0f), -wholeTurns, wholeTurns);
    deviation = select (absTurns < splat (1.0e6f), deviation - splat (6.2831855f) * roundToWhole (wholeTurns), deviation);
    const auto offset = deviation * splat (source.binsPerRadian);
    const auto atBin = __builtin_convertvector (k, Vector);

    // A maximum lies within a bin of its partial; anything else is not a steady partial.
    const auto absOffset = select (offset < splat (0.0f), -offset, offset);
    const auto fromPhase = (turnedRe * turnedRe + turnedIm * turnedIm > splat (0.0f)) & (absOffset <= splat (1.0f));
    const auto centre = atBin + offset;
    if (bitsOf (fromPhase) == 0xf)
        return centre;

    // A parabola through the log energies; the window's main lobe is close to a Gaussian.
    const auto a = logOf (below + splat (1.0e-30f));
    const auto b = logOf (energy + splat (1.0e-30f));
    const auto c = logOf (above + splat (1.0e-30f));
    const auto curvature = a - splat (2.0f) * b + c;
    auto vertex = select (curvature < splat (0.0f), splat (0.5f) * (a - c) / curvature, splat (0.0f));
    vertex = select (vertex < splat (-0.5f), splat (-0.5f), select (splat (0.5f) < vertex, splat (0.5f), vertex));
    return select (fromPhase, centre, atBin + vertex);
}

/** For each bit pattern of four lanes, the lanes set, lowest first. */
constexpr int setLanes[16][4] = { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 2, 0, 0, 0 }, { 0, 2, 0, 0 },
                                  { 1, 2, 0, 0 }, { 0, 1, 2, 0 }, { 3, 0, 0, 0 }, { 0, 3, 0, 0 }, { 1, 3, 0, 0 }, { 0, 1, 3, 0 },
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
    energies = nullptr;
    peaks.clear();
}

QUORLE_VECTOR_CLONES
void PeakPicker::computeEnergies (const Complex* input, float* energy) noexcept
{
    jassert (binCount % 8 == 0);
    for (int k = 0; k < binCount; k += 8)
        Float8::store (energy + k, Float8::energiesOf (input + k));
    energies = energy;
}

float PeakPicker::centreOf (int k, const Complex* input, const Complex* previousInput) const noexcept
{
    const int bins[4] = { k, k, k, k };
    return centresAt (bins, input, previousInput, { energies, centrePhases.data(), binCount, binsPerRadian })[0];
}

QUORLE_VECTOR_CLONES
void PeakPicker::find (const Complex* input, const Complex* previousInput, float* energy, float transposeFactor,
                       float multiplicativeLimit) noexcept
{
    // The energies and the largest of them, NaNs included as *std::max_element would take them: the
    // lanes start from bin 0, so a NaN there is the result and any other NaN is passed over.
    jassert (binCount % 8 == 0);
    auto largestLanes = Float8::splat (Float8::energiesOf (input)[0]);
    for (int k = 0; k < binCount; k += 8)
    {
        const auto e = Float8::energiesOf (input + k);
        Float8::store (energy + k, e);
        largestLanes = e > largestLanes ? e : largestLanes;
    }
    energies = energy;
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
    auto bin = 1;
    for (; bin + 8 < binCount; bin += 8)
    {
        const auto centre = Float8::load (sum + bin);
        const auto isMaximum = (centre > Float8::splat (floor)) & (centre > Float8::load (sum + bin - 1))
                             & (centre >= Float8::load (sum + bin + 1));
        Float8::store (maximum + bin, isMaximum ? centre : Float8::splat (0.0f));
    }
    for (; bin < binCount; ++bin)
        maximum[bin] = maximumAt (bin, sum[bin - 1], bin + 1 < binCount ? sum[bin + 1] : 0.0f);
    std::fill (maximum + binCount, maximum + binCount + maximaPad, 0.0f);

    // A side lobe of a much louder maximum nearby is no partial: the loudest maximum within reach
    // on either side is the larger of two runs of four bins.
    static_assert (sideLobeReachBins == 8 && maximaPad >= sideLobeReachBins + 4);
    auto* loudest = loudestOfFour.data() + maximaPad;
    for (int k = -sideLobeReachBins; k < binCount + sideLobeReachBins; k += 8)
        Float8::store (loudest + k, Float8::largerOf (Float8::largerOf (Float8::load (maximum + k), Float8::load (maximum + k + 1)),
                                          Float8::largerOf (Float8::load (maximum + k + 2), Float8::load (maximum + k + 3))));

    // The bins of the maxima that are no side lobes, eight bins at a time; runs of bins without a
    // maximum, as in a clean spectrum, cost one test.
    const auto sideLobe = Float8::splat (decibelsToPowerRatio (sideLobeDb));
    auto peakCount = 0;
    for (int k = 0; k < binCount; k += 8)
    {
        const auto e = Float8::load (maximum + k);
        const auto isMaximum = e > Float8::splat (0.0f);
        if (Float8::bitsOf (isMaximum) == 0)
            continue;

        const auto loudestNearby = Float8::largerOf (Float8::largerOf (Float8::load (loudest + k - 8), Float8::load (loudest + k - 4)),
                                             Float8::largerOf (Float8::load (loudest + k + 1), Float8::load (loudest + k + 5)));
        const auto lanes = Float8::bitsOf (isMaximum & ~(e < sideLobe * loudestNearby));
        for (const auto half : { 0, 4 })
        {
            const auto halfLanes = (lanes >> half) & 0xf;
            const auto laneBins = loadInts (setLanes[halfLanes]) + Mask { k + half, k + half, k + half, k + half };
            std::memcpy (peakBins.data() + peakCount, &laneBins, sizeof (laneBins));
            peakCount += __builtin_popcount ((unsigned) halfLanes);
        }
    }
    std::fill (peakBins.data() + peakCount, peakBins.data() + peakCount + 4, 0);

    // The centres, four peaks at a time, and where the map moves them.
    const CentreSource source { energy, centrePhases.data(), binCount, binsPerRadian };
    peaks.clear();
    for (int p = 0; p < peakCount; p += 4)
    {
        const auto inputBins = centresAt (peakBins.data() + p, input, previousInput, source);
        const auto frequency = (inputBins + splat (0.5f)) / splat ((float) frameLength);
        const auto mapped = select (frequency > splat (multiplicativeLimit),
                                    frequency + splat (multiplicativeLimit * (transposeFactor - 1.0f)),
                                    splat (transposeFactor) * frequency);
        const auto outputBins = splat ((float) frameLength) * mapped - splat (0.5f);
        for (int lane = 0; lane < 4 && p + lane < peakCount; ++lane)
            peaks.push_back ({ inputBins[lane], outputBins[lane] });
    }
}

