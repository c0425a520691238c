#include "pitchshift/PeakPicker.h"

#include "pitchshift/Float4.h"
#include "pitchshift/VectorDispatch.h"

#include <cmath>

namespace
{
using namespace Float4;
using ComplexMath::Complex;

constexpr double twoPi = 6.283185307179586476925286766559;

float decibelsToPowerRatio (float decibels) noexcept
{
    return std::pow (10.0f, decibels / 10.0f);
}

/** The squared magnitudes of four consecutive bins. */
inline Vector energiesOf (const Complex* bins) noexcept
{
    Vector re, im;
    deinterleave (load (reinterpret_cast<const float*> (bins)), load (reinterpret_cast<const float*> (bins + 2)), re, im);
    return re * re + im * im;
}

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
    jassert (layout.binCount() % 4 == 0);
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
    for (int k = 0; k < binCount; k += 4)
        store (energy + k, energiesOf (input + k));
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
    auto largestLanes = splat (energiesOf (input)[0]);
    for (int k = 0; k < binCount; k += 4)
    {
        const auto e = energiesOf (input + k);
        store (energy + k, e);
        largestLanes = select (e > largestLanes, e, largestLanes);
    }
    energies = energy;
    auto largest = largestLanes[0];
    for (int lane = 1; lane < 4; ++lane)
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
    for (; bin + 4 < binCount; bin += 4)
    {
        const auto centre = load (sum + bin);
        const auto isMaximum = (centre > splat (floor)) & (centre > load (sum + bin - 1)) & (centre >= load (sum + bin + 1));
        store (maximum + bin, select (isMaximum, centre, splat (0.0f)));
    }
    for (; bin < binCount; ++bin)
        maximum[bin] = maximumAt (bin, sum[bin - 1], bin + 1 < binCount ? sum[bin + 1] : 0.0f);
    std::fill (maximum + binCount, maximum + binCount + maximaPad, 0.0f);

    // A side lobe of a much louder maximum nearby is no partial: the loudest maximum within reach
    // on either side is the largest of two runs of four bins.
    static_assert (sideLobeReachBins == 8 && maximaPad >= sideLobeReachBins + 4);
    auto* loudest = loudestOfFour.data() + maximaPad;
    for (int k = -sideLobeReachBins; k < binCount + sideLobeReachBins; k += 4)
        store (loudest + k, largerOf (largerOf (load (maximum + k), load (maximum + k + 1)),
                                      largerOf (load (maximum + k + 2), load (maximum + k + 3))));

    const auto sideLobe = splat (decibelsToPowerRatio (sideLobeDb));
    auto peakCount = 0;
    for (int k = 0; k < binCount; k += 4)
    {
        const auto e = load (maximum + k);
        const auto loudestNearby = largerOf (largerOf (load (loudest + k - 8), load (loudest + k - 4)),
                                             largerOf (load (loudest + k + 1), load (loudest + k + 5)));
        const auto lanes = bitsOf ((e > splat (0.0f)) & ~(e < sideLobe * loudestNearby));
        const auto laneBins = loadInts (setLanes[lanes]) + Mask { k, k, k, k };
        std::memcpy (peakBins.data() + peakCount, &laneBins, sizeof (laneBins));
        peakCount += __builtin_popcount ((unsigned) lanes);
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
