#include "pitchshift/FrequencyMap.h"

#include "pitchshift/Float4.h"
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

/** The smoothstep from peak a's offset to peak b's, evaluated at whole output bins. */
struct Segment
{
    float start, inverseSpan, offset, delta, slopeScale;

    Segment (const PitchPeak& a, const PitchPeak& b) noexcept
    {
        const auto span = b.outputBin - a.outputBin;
        start = a.outputBin;
        inverseSpan = 1.0f / span;
        offset = a.inputBin - a.outputBin;
        delta = b.inputBin - b.outputBin - a.inputBin + a.outputBin;
        slopeScale = delta / span;
    }

    BinSource at (int k) const noexcept
    {
        const auto w = ((float) k - start) * inverseSpan;
        return { (3.0f - 2.0f * w) * (w * w) * delta + ((float) k + offset), 6.0f * w * (1.0f - w) * slopeScale + 1.0f };
    }

    /** at() for the four bins from k on, stored in place. */
    void writeFour (int k, BinSource* sources) const noexcept
    {
        using namespace Float4;
        const auto bins = splat ((float) k) + Vector { 0.0f, 1.0f, 2.0f, 3.0f };
        const auto w = (bins - splat (start)) * splat (inverseSpan);
        const auto sourceBins = (splat (3.0f) - splat (2.0f) * w) * (w * w) * splat (delta) + (bins + splat (offset));
        const auto slopes = splat (6.0f) * w * (splat (1.0f) - w) * splat (slopeScale) + splat (1.0f);

        Vector first, second;
        interleave (sourceBins, slopes, first, second);
        store (reinterpret_cast<float*> (sources + k), first);
        store (reinterpret_cast<float*> (sources + k + 2), second);
    }
};

/** Bins every segment writes at once, whatever its length: most segments between the peaks of noise
    are shorter, so that the loop over the rest is rarely entered. */
constexpr int segmentBlock = 8;

/** The segments from peak `from` on in order, each written exactly over its own bins. */
void writeSegments (const PeakPicker::Peaks& peaks, int from, BinSource* sources, int binCount) noexcept
{
    for (int p = from; p < peaks.size(); ++p)
    {
        const Segment segment (peaks[p - 1], peaks[p]);
        const auto end = std::min (ceilToBin (peaks[p].outputBin, binCount), binCount);
        for (int k = std::max (ceilToBin (peaks[p - 1].outputBin, binCount), 0); k < end; ++k)
            sources[k] = segment.at (k);
    }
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
    auto begin = ceilToBin (first.outputBin, binCount);
    const auto headEnd = std::min (begin, binCount);
    for (int k = 0; k < headEnd; ++k)
        sources[k] = { (first.inputBin - first.outputBin) + (float) k, 1.0f };

    // Each segment writes its first block of bins whether or not they are all its own: the next
    // segment starts where this one ends and overwrites the rest. That holds while the output
    // positions rise; where they do not, every segment is written again bin by bin. Near the top
    // a block would run past the last bin, so the segments there are written bin by bin too.
    for (int p = 1; p < peaks.size(); ++p)
    {
        const Segment segment (peaks[p - 1], peaks[p]);
        const auto next = ceilToBin (peaks[p].outputBin, binCount);
        if (next < begin)
        {
            writeSegments (peaks, 1, sources, binCount);
            break;
        }

        auto k = std::max (begin, 0);
        const auto end = std::min (next, binCount);
        if (k + segmentBlock > binCount)
        {
            writeSegments (peaks, p, sources, binCount);
            break;
        }

        segment.writeFour (k, sources);
        segment.writeFour (k + 4, sources);
        for (k += segmentBlock; k < end; ++k)
            sources[k] = segment.at (k);
        begin = next;
    }

    // The tail starts at the truncated position, so it may overwrite the last bin of the smoothstep.
    const auto& last = peaks.back();
    for (int k = truncateToBin (last.outputBin, binCount); k < binCount; ++k)
        sources[k] = { (float) k + (last.inputBin - last.outputBin), 1.0f };
}
