#include "pitchshift/FrequencyMap.h"

#include "pitchshift/VectorDispatch.h"

#include <algorithm>
#include <cmath>

namespace
{
/** ceil (x) where it matters for a bin range: -1 for anything at or below -1, binCount at or above it. */
int ceilToBin (float x, int binCount) noexcept
{
    if (x >= (float) binCount)
        return binCount;
    return x > -1.0f ? (int) std::ceil (x) : -1;
}

/** x rounded toward zero, limited to 0 .. binCount. */
int truncateToBin (float x, int binCount) noexcept
{
    if (x >= (float) binCount)
        return binCount;
    return x > 0.0f ? (int) x : 0;
}
} // namespace

void FrequencyMap::setIdentity (BinSource* sources, int binCount) noexcept
{
    for (int k = 0; k < binCount; ++k)
        sources[k] = { (float) k, 1.0f };
}

QUORLE_VECTOR_CLONES
void FrequencyMap::build (const PeakPicker::Peaks& peaks, BinSource* sources, int binCount) noexcept
{
    if (peaks.empty())
        return setIdentity (sources, binCount);

    const auto& first = peaks.front();
    const auto headEnd = std::min (ceilToBin (first.outputBin, binCount), binCount);
    for (int k = 0; k < headEnd; ++k)
        sources[k] = { (first.inputBin - first.outputBin) + (float) k, 1.0f };

    for (int p = 1; p < peaks.size(); ++p)
    {
        const auto& a = peaks[p - 1];
        const auto& b = peaks[p];
        const auto span = b.outputBin - a.outputBin;
        const auto inverseSpan = 1.0f / span;
        const auto offset = a.inputBin - a.outputBin;
        const auto delta = b.inputBin - b.outputBin - a.inputBin + a.outputBin;
        const auto slopeScale = delta / span;

        const auto end = std::min (ceilToBin (b.outputBin, binCount), binCount);
        for (int k = std::max (ceilToBin (a.outputBin, binCount), 0); k < end; ++k)
        {
            const auto w = ((float) k - a.outputBin) * inverseSpan;
            sources[k] = { (3.0f - 2.0f * w) * (w * w) * delta + ((float) k + offset),
                           6.0f * w * (1.0f - w) * slopeScale + 1.0f };
        }
    }

    // The tail starts at the truncated position, so it may overwrite the last bin of the smoothstep.
    const auto& last = peaks.back();
    for (int k = truncateToBin (last.outputBin, binCount); k < binCount; ++k)
        sources[k] = { (float) k + (last.inputBin - last.outputBin), 1.0f };
}
