#include "pitchshift/PeakPicker.h"

#include "pitchshift/Float4.h"
#include "pitchshift/VectorDispatch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

float decibelsToPowerRatio (float decibels) noexcept
{
    return std::pow (10.0f, decibels / 10.0f);
}

/** *std::max_element (values, values + count), NaNs included, in four lanes that each start from
    values[0]: a NaN there is the result, any other NaN is passed over. */
QUORLE_VECTOR_CLONES
float largestOf (const float* values, int count) noexcept
{
    using namespace Float4;
    auto lanes = splat (values[0]);
    auto i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto x = load (values + i);
        lanes = select (x > lanes, x, lanes);
    }

    auto largest = lanes[0];
    for (int lane = 1; lane < 4; ++lane)
        largest = lanes[lane] > largest ? lanes[lane] : largest;
    for (; i < count; ++i)
        largest = values[i] > largest ? values[i] : largest;
    return largest;
}
} // namespace

void PeakPicker::prepare (FrameLayout layout) noexcept
{
    binCount = layout.binCount();
    frameLength = layout.frameLength;
    binsPerRadian = (float) ((double) layout.frameLength / (twoPi * (double) layout.hopLength));
    hopsPerFrame = (double) layout.frameLength / (double) layout.hopLength;
    energies = nullptr;
    peaks.clear();
}

QUORLE_VECTOR_CLONES
void PeakPicker::computeEnergies (const ComplexMath::Complex* input, float* energy) noexcept
{
    for (int k = 0; k < binCount; ++k)
        energy[k] = ComplexMath::squaredMagnitude (input[k]);
    energies = energy;
}

float PeakPicker::centreOf (int k, const ComplexMath::Complex* input,
                            const ComplexMath::Complex* previousInput) const noexcept
{
    const auto turned = ComplexMath::timesConjugate (input[k], previousInput[k]);
    return centreFrom (k, turned, std::arg (turned));
}

float PeakPicker::centreFrom (int k, ComplexMath::Complex turned, float turnedAngle) const noexcept
{
    // The phase turned in one hop, less what the bin centre turns: the frequency offset from the
    // centre. A steady partial within two bins of the centre gives it without ambiguity.
    if (ComplexMath::squaredMagnitude (turned) > 0.0f)
    {
        const auto centreTurns = ((double) k + 0.5) / hopsPerFrame;
        const auto centrePhase = (float) (twoPi * (centreTurns - std::floor (centreTurns)));
        auto deviation = turnedAngle - centrePhase;
        const auto wholeTurns = deviation / 6.2831855f;
        // Rounded by conversion (std::round is a library call here); only a NaN is left alone.
        if (std::abs (wholeTurns) < 1.0e6f)
            deviation -= 6.2831855f * (float) (int) (wholeTurns + (wholeTurns < 0.0f ? -0.5f : 0.5f));
        const auto offset = deviation * binsPerRadian;

        // A maximum lies within a bin of its partial; anything else is not a steady partial.
        if (std::abs (offset) <= 1.0f)
            return (float) k + offset;
    }

    // A parabola through the log energies; the window's main lobe is close to a Gaussian. The
    // spectrum is mirrored below bin 0.
    const auto below = energies[std::max (k - 1, 0)];
    const auto above = k + 1 < binCount ? energies[k + 1] : 0.0f;
    const auto a = std::log (below + 1.0e-30f);
    const auto b = std::log (energies[k] + 1.0e-30f);
    const auto c = std::log (above + 1.0e-30f);
    const auto curvature = a - 2.0f * b + c;
    const auto offset = curvature < 0.0f ? 0.5f * (a - c) / curvature : 0.0f;
    return (float) k + std::clamp (offset, -0.5f, 0.5f);
}

QUORLE_VECTOR_CLONES
void PeakPicker::find (const ComplexMath::Complex* input, const ComplexMath::Complex* previousInput, float* energy,
                       float transposeFactor, float multiplicativeLimit) noexcept
{
    computeEnergies (input, energy);
    peaks.clear();

    const auto* sum = energy;
    const auto floor = largestOf (sum, binCount) * decibelsToPowerRatio (floorDb);

    // Local maxima above the floor; a plateau counts once, at its lowest bin. The inner bins are
    // tested four at a time and only the set lanes are visited, so noise costs no mispredictions.
    auto candidateCount = 0;
    const auto isCandidate = [sum, floor] (int k, float below, float above)
    { return sum[k] > floor && sum[k] > below && sum[k] >= above; };

    if (isCandidate (0, 0.0f, binCount > 1 ? sum[1] : 0.0f))
        candidates[(size_t) candidateCount++] = 0;

    using namespace Float4;
    auto bin = 1;
    for (; bin + 4 < binCount; bin += 4)
    {
        const auto centre = load (sum + bin);
        const auto found = (centre > splat (floor)) & (centre > load (sum + bin - 1)) & (centre >= load (sum + bin + 1));
        for (int lane = 0; lane < 4; ++lane)
        {
            candidates[(size_t) candidateCount] = bin + lane;
            candidateCount -= found[lane];
        }
    }

    for (; bin < binCount; ++bin)
        if (isCandidate (bin, sum[bin - 1], bin + 1 < binCount ? sum[bin + 1] : 0.0f))
            candidates[(size_t) candidateCount++] = bin;

    auto* candidate = candidateBins.data() + candidatePad;
    auto* candidateEnergy = candidateEnergies.data() + candidatePad;
    // Copied with their energies between zero pads for the side-lobe test.
    for (int c = 0; c < candidateCount; ++c)
    {
        candidate[c] = candidates[(size_t) c];
        candidateEnergy[c] = sum[candidates[(size_t) c]];
    }
    std::fill (candidateEnergy + candidateCount, candidateEnergy + candidateCount + 2 * candidatePad, 0.0f);

    // A side lobe of a much louder maximum nearby is no partial. Maxima are at least two bins apart,
    // so the ones within reach are among the four candidates either side; the loudest of them
    // decides, four candidates at a time.
    static_assert (sideLobeReachBins <= 2 * candidatePad);
    const auto sideLobe = splat (decibelsToPowerRatio (sideLobeDb));
    const auto reach = Mask { sideLobeReachBins, sideLobeReachBins, sideLobeReachBins, sideLobeReachBins };
    auto peakCount = 0;
    for (int c = 0; c < candidateCount; c += 4)
    {
        const auto k = loadInts (candidate + c);
        auto loudest = splat (0.0f);
        for (int d = 1; d <= candidatePad; ++d)
        {
            const auto below = select (k - loadInts (candidate + c - d) <= reach, load (candidateEnergy + c - d), splat (0.0f));
            const auto above = select (loadInts (candidate + c + d) - k <= reach, load (candidateEnergy + c + d), splat (0.0f));
            loudest = select (below > loudest, below, loudest);
            loudest = select (above > loudest, above, loudest);
        }

        const auto isPeak = ! (load (candidateEnergy + c) < sideLobe * loudest);
        const auto lanes = std::min (4, candidateCount - c);
        for (int lane = 0; lane < lanes; ++lane)
        {
            peakBins[(size_t) peakCount] = k[lane];
            peakCount -= isPeak[lane];
        }
    }

    // The centres, with the phases turned at four peaks taken at a time.
    for (int p = 0; p < peakCount; p += 4)
    {
        ComplexMath::Complex turned[4] {};
        Vector turnedRe {}, turnedIm {};
        for (int lane = 0; lane < 4 && p + lane < peakCount; ++lane)
        {
            const auto k = peakBins[(size_t) (p + lane)];
            turned[lane] = ComplexMath::timesConjugate (input[k], previousInput[k]);
            turnedRe[lane] = turned[lane].real();
            turnedIm[lane] = turned[lane].imag();
        }

        const auto angles = angleOf (turnedIm, turnedRe);
        for (int lane = 0; lane < 4 && p + lane < peakCount; ++lane)
        {
            const auto inputBin = centreFrom (peakBins[(size_t) (p + lane)], turned[lane], angles[lane]);
            const auto frequency = (inputBin + 0.5f) / (float) frameLength;
            const auto mapped = frequency > multiplicativeLimit
                                  ? frequency + multiplicativeLimit * (transposeFactor - 1.0f)
                                  : transposeFactor * frequency;
            peaks.push_back ({ inputBin, (float) frameLength * mapped - 0.5f });
        }
    }
}
