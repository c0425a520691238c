#include "pitchshift/FrequencyMap.h"

#include "pitchshift/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Float4::Mask;
using Float4::Vector;

/** ceil (x) where it matters for a bin range: -1 for anything at or below -1, binCount at or above it. */
int ceilToBin (float x, int binCount) noexcept
{
    if (x >= (float) binCount)
        return binCount;
    return x > -1.0f ? (int) std::ceil (x) : -1;
}

/** ceilToBin() on four lanes. */
Mask ceilToBins (Vector x, int binCount) noexcept
{
    using namespace Float4;
    const auto limited = select (x >= splat ((float) binCount), splat ((float) binCount),
                                 select (x > splat (-1.0f), x, splat (-1.0f)));
    const auto truncated = __builtin_convertvector (limited, Mask);
    return truncated - (__builtin_convertvector (truncated, Vector) < limited);
}

/** x rounded toward zero, limited to 0 .. binCount. */
int truncateToBin (float x, int binCount) noexcept
{
    if (x >= (float) binCount)
        return binCount;
    return x > 0.0f ? (int) x : 0;
}

/** The smoothstep from peak a's offset to peak b's; with Value a vector, four such segments. */
template <typename Value>
struct Segment
{
    Value start, inverseSpan, offset, delta, slopeScale;

    static Segment between (Value aInput, Value aOutput, Value bInput, Value bOutput) noexcept
    {
        const auto span = bOutput - aOutput;
        const auto delta = bInput - bOutput - aInput + aOutput;
        return { aOutput, 1.0f / span, aInput - aOutput, delta, delta / span };
    }
};

/** The map of a segment at output bins k: one bin, or a vector of them. */
template <typename Bins>
void smoothstepAt (const Segment<float>& segment, const Bins& k, Bins& sourceBin, Bins& slope) noexcept
{
    const auto w = (k - segment.start) * segment.inverseSpan;
    sourceBin = (3.0f - 2.0f * w) * (w * w) * segment.delta + (k + segment.offset);
    slope = 6.0f * w * (1.0f - w) * segment.slopeScale + 1.0f;
}

void writeBin (const Segment<float>& segment, int k, BinSource* sources) noexcept
{
    smoothstepAt (segment, (float) k, sources[k].sourceBin, sources[k].slope);
}

/** The segment's map at the eight bins from k on. */
void writeEightBins (const Segment<float>& segment, int k, BinSource* sources) noexcept
{
    Float8::Vector sourceBins, slopes;
    const auto bins = (float) k + Float8::Vector { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    smoothstepAt (segment, bins, sourceBins, slopes);
    const Float8::Vector first = __builtin_shufflevector (sourceBins, slopes, 0, 8, 1, 9, 2, 10, 3, 11);
    const Float8::Vector second = __builtin_shufflevector (sourceBins, slopes, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy (reinterpret_cast<float*> (sources + k), &first, sizeof (first));
    std::memcpy (reinterpret_cast<float*> (sources + k + 4), &second, sizeof (second));
}

/** The segments from peak `from` on in order, each written exactly over its own bins. */
void writeSegmentsByBin (const PeakPicker::Peaks& peaks, int from, BinSource* sources, int binCount) noexcept
{
    Simd::run (
        [=, &peaks]() QUORLE_INLINE_LAMBDA
        {
            for (int p = from; p < peaks.size(); ++p)
            {
                const auto& a = peaks[p - 1];
                const auto& b = peaks[p];
                const auto segment = Segment<float>::between (a.inputBin, a.outputBin, b.inputBin, b.outputBin);
                const auto end = std::min (ceilToBin (b.outputBin, binCount), binCount);
                for (int k = std::max (ceilToBin (a.outputBin, binCount), 0); k < end; ++k)
                    writeBin (segment, k, sources);
            }
        });
}

/** Bins every segment writes at once, whatever its length. */
constexpr int segmentBlock = 8;

/** The segments between the peaks, as writeSegmentsByBin() from the first leaves them.

    Each segment writes whole blocks of bins, the first even where it is shorter. Every bin a block
    writes past its segment's end lies at or above that end, where a later segment or the tail
    writes again (in whatever order the output positions come), so the last write to each bin is
    the one the plain loops make. Segments of noise are mostly that short, so the loops rarely go
    round. Near the top a block would run past the last bin, so the segments from there on are
    written bin by bin. The segments' constants are found four at a time. */
void writeSegments (const PeakPicker::Peaks& peaks, BinSource* sources, int binCount) noexcept
{
    Simd::run (
        [=, &peaks]() QUORLE_INLINE_LAMBDA
        {
            const auto peakCount = peaks.size();
            auto begin = ceilToBin (peaks.front().outputBin, binCount);
            for (int p = 1; p < peakCount; p += 4)
            {
                Vector aInputs, aOutputs, bInputs, bOutputs;
                for (int lane = 0; lane < 4; ++lane)
                {
                    const auto q = std::min (p + lane, peakCount - 1);
                    aInputs[lane] = peaks[q - 1].inputBin;
                    aOutputs[lane] = peaks[q - 1].outputBin;
                    bInputs[lane] = peaks[q].inputBin;
                    bOutputs[lane] = peaks[q].outputBin;
                }
                const auto segments = Segment<Vector>::between (aInputs, aOutputs, bInputs, bOutputs);
                const auto nexts = ceilToBins (bOutputs, binCount);

                for (int lane = 0; lane < 4 && p + lane < peakCount; ++lane)
                {
                    const auto next = nexts[lane];
                    auto k = std::max (begin, 0);
                    if (k + segmentBlock > binCount)
                        return writeSegmentsByBin (peaks, p + lane, sources, binCount);

                    const Segment<float> segment { segments.start[lane], segments.inverseSpan[lane],
                                                   segments.offset[lane], segments.delta[lane],
                                                   segments.slopeScale[lane] };
                    do
                    {
                        writeEightBins (segment, k, sources);
                        k += segmentBlock;
                    } while (k < next && k + segmentBlock <= binCount);

                    for (; k < next; ++k)
                        writeBin (segment, k, sources);
                    begin = next;
                }
            }
        });
}
} // namespace

void FrequencyMap::setIdentity (BinSource* sources, int binCount) noexcept
{
    for (int k = 0; k < binCount; ++k)
        sources[k] = { (float) k, 1.0f };
}

void FrequencyMap::build (const PeakPicker::Peaks& peaks, BinSource* sources, int binCount) noexcept
{
    Simd::run (
        [=, &peaks]() QUORLE_INLINE_LAMBDA
        {
            if (peaks.empty())
                return setIdentity (sources, binCount);

            const auto& first = peaks.front();
            const auto headEnd = std::min (ceilToBin (first.outputBin, binCount), binCount);
            for (int k = 0; k < headEnd; ++k)
                sources[k] = { (first.inputBin - first.outputBin) + (float) k, 1.0f };

            writeSegments (peaks, sources, binCount);

            // The tail starts at the truncated position, so it may overwrite the last bin of the smoothstep.
            const auto& last = peaks.back();
            for (int k = truncateToBin (last.outputBin, binCount); k < binCount; ++k)
                sources[k] = { (float) k + (last.inputBin - last.outputBin), 1.0f };
        });
}
