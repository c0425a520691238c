#include "pitchshift/PeakPicker.h"

#include <algorithm>

void PeakPicker::prepare (FrameLayout layout) noexcept
{
    binCount = layout.binCount();
    frameLength = layout.frameLength;
    // The smoother spans about half a frame's worth of hops.
    smoothing = 1.0f / (1.0f + 0.5f * (float) layout.frameLength / (float) layout.hopLength);
    energySum.fill (0.0f);
    smoothedEnergy.fill (0.0f);
    smoothingCarry = 0.0f;
    peaks.clear();
}

void PeakPicker::computeEnergies (const ComplexMath::Complex* input, float* energy) noexcept
{
    std::fill (energySum.begin(), energySum.begin() + binCount, 0.0f);

    for (int k = 0; k < binCount; ++k)
    {
        energy[k] = ComplexMath::squaredMagnitude (input[k]);
        energySum[(size_t) k] += energy[k];
    }

    std::copy (energySum.begin(), energySum.begin() + binCount, smoothedEnergy.begin());
    smoothingCarry = 0.0f;
}

void PeakPicker::find (const ComplexMath::Complex* input, float* energy, float transposeFactor,
                       float multiplicativeLimit) noexcept
{
    computeEnergies (input, energy);
    smooth();
    smooth();
    pick (transposeFactor, multiplicativeLimit);
}

void PeakPicker::smooth() noexcept
{
    // Each pass is the one-pole smoother c += (x - c) a, written as c = b c + a x and unrolled by
    // four, so that only one multiply-add per four bins lies on the recursion's critical path. The
    // second call's backward pass starts from where the first call's forward pass ended.
    const auto a = smoothing;
    const auto b = 1.0f - a;
    const float bPowers[] = { b, b * b, b * b * b, b * b * b * b };

    auto* x = smoothedEnergy.data();
    auto c = smoothingCarry;

    const auto runPass = [&] (int first, int step)
    {
        for (int n = 0, k = first; n < binCount; n += 4, k += 4 * step)
        {
            const auto u0 = a * x[k];
            const auto u1 = b * u0 + a * x[k + step];
            const auto u2 = b * u1 + a * x[k + 2 * step];
            const auto u3 = b * u2 + a * x[k + 3 * step];
            x[k] = bPowers[0] * c + u0;
            x[k + step] = bPowers[1] * c + u1;
            x[k + 2 * step] = bPowers[2] * c + u2;
            c = bPowers[3] * c + u3;
            x[k + 3 * step] = c;
        }
    };

    jassert (binCount % 4 == 0);
    runPass (binCount - 1, -1);
    runPass (0, 1);
    smoothingCarry = c;
}

void PeakPicker::pick (float transposeFactor, float multiplicativeLimit) noexcept
{
    peaks.clear();
    const auto* sum = energySum.data();
    const auto* smoothed = smoothedEnergy.data();

    // A peak is a run of bins above the smoothed energy; the bin that ends a run is skipped.
    for (int k = 0; k < binCount; ++k)
    {
        if (! (sum[k] > smoothed[k]))
            continue;

        auto weightedSum = 0.0f;
        auto total = 0.0f;
        while (k < binCount && sum[k] > smoothed[k])
        {
            weightedSum += sum[k] * (float) k;
            total += sum[k];
            ++k;
        }

        const auto inputBin = weightedSum / total;
        const auto frequency = (inputBin + 0.5f) / (float) frameLength;
        const auto mapped = frequency > multiplicativeLimit ? frequency + multiplicativeLimit * (transposeFactor - 1.0f)
                                                            : transposeFactor * frequency;
        // Within capacity: runs are at least two bins apart.
        peaks.push_back ({ inputBin, (float) frameLength * mapped - 0.5f });
    }
}
