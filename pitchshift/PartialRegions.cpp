#include "pitchshift/PartialRegions.h"

#include "pitchshift/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
/** Bins every region writes at once, whatever its length. */
constexpr int regionBlock = 8;
/** Bins at the start of every search that are compared without branches: two rows of four. */
constexpr int searchBlock = 8;

using Float4::Mask;
using Float4::Vector;

/** (int) std::ceil (x) and (int) std::floor (x) on four lanes, for |x| below 2^30. */
Mask ceilToInts (Vector x) noexcept
{
    const auto truncated = __builtin_convertvector(x, Mask);
    return truncated - (__builtin_convertvector(truncated, Vector) < x);
}

Mask floorToInts (Vector x) noexcept
{
    const auto truncated = __builtin_convertvector(x, Mask);
    return truncated + (__builtin_convertvector(truncated, Vector) > x);
}

Mask minInts (Mask a, Mask b) noexcept
{
    const auto isLess = a < b;
    return (a & isLess) | (b & ~isLess);
}

/** std::clamp on each lane; lo must not exceed hi. */
Mask clampInts (Mask x, Mask lo, Mask hi) noexcept
{
    const auto isLow = x < lo;
    return minInts ((lo & isLow) | (x & ~isLow), hi);
}
} // namespace

void PartialRegions::prepare (FrameLayout layout) noexcept
{
    binCount = layout.binCount();
    radiansPerBin = (float) (6.283185307179586 * (double) layout.hopLength / (double) layout.frameLength);
    regions.fill (-1);
    turns.fill ({ 1.0f, 0.0f });
}

void PartialRegions::assign (const PeakPicker::Peaks& peaks, const float* mappedEnergies) noexcept
{
    Simd::run (
        [=, &peaks]() QUORLE_INLINE_LAMBDA
        {
            auto* region = regions.data() + 1;
            auto* turn = turns.data();
            // A local copy: the stores through region below could otherwise change it, as far as the compiler
            // can tell, and it would be read again after each of them.
            const auto bins = binCount;

            // Every peak's rotation first, four at a time; past the last peak the angle is zero.
            using namespace Float4;
            const auto peakCount = peaks.size();
            for (int p = 0; p < std::max (peakCount, 1); p += 4)
            {
                Vector angles {};
                for (int lane = 0; lane < 4 && p + lane < peakCount; ++lane)
                    angles[lane] = -radiansPerBin * (peaks[p + lane].inputBin - peaks[p + lane].outputBin);

                Vector cosines, sines;
                cosSin (angles, cosines, sines);
                for (int lane = 0; lane < 4; ++lane)
                    peakTurns[(size_t) (p + lane)] = { cosines[lane], sines[lane] };
            }

            // Regions are written in whole blocks of bins, the first even where the region is shorter: the
            // next region starts at its end and overwrites the rest, as the regions follow each other
            // upwards. Regions of noise are mostly that short, so the loops rarely go round; only the last
            // bins below binCount are written one at a time.
            const auto fillRegion = [&] (int begin, int end, int index)
            {
                const auto rotation = peakTurns[(size_t) index];
                const Vector twoTurns { rotation.real(), rotation.imag(), rotation.real(), rotation.imag() };
                auto k = begin;
                if (k + regionBlock <= bins)
                {
                    do
                    {
                        std::fill_n (region + k, regionBlock, index);
                        for (int pair = 0; pair < regionBlock; pair += 2)
                            store (reinterpret_cast<float*> (turn + k + pair), twoTurns);
                        k += regionBlock;
                    } while (k < end && k + regionBlock <= bins);
                }
                for (; k < end; ++k)
                {
                    region[k] = index;
                    turn[k] = rotation;
                }
            };

            // Each region starts at the quietest whole bin between its peak's output position and the one
            // below (the first of equals; the lower position where no bin lies between them), and no lower
            // than the region below.
            boundaries[0] = 0;
            auto p = 1;
            if (peakCount > 1)
                p = findBoundaries (peaks, mappedEnergies);

            for (; p < peakCount; ++p)
            {
                const auto lowest =
                    std::clamp ((int) std::ceil (peaks[p - 1].outputBin), boundaries[(size_t) p - 1], bins);
                const auto highest = std::clamp ((int) std::floor (peaks[p].outputBin), lowest - 1, bins - 1);
                auto boundary = lowest;
                for (int k = lowest + 1; k <= highest; ++k)
                    if (mappedEnergies[k] < mappedEnergies[boundary])
                        boundary = k;
                boundaries[(size_t) p] = boundary;
            }

            for (p = 1; p < peakCount; ++p)
                fillRegion (boundaries[(size_t) p - 1], boundaries[(size_t) p], p - 1);
            fillRegion (boundaries[(size_t) std::max (peakCount - 1, 0)], bins, std::max (peakCount - 1, 0));
        });
}

int PartialRegions::findBoundaries (const PeakPicker::Peaks& peaks, const float* mappedEnergies) noexcept
{
    return Simd::run (
        [=, &peaks]() QUORLE_INLINE_LAMBDA
        {
            // Four peaks at a time, while the output positions rise: then no region's search can start below
            // the region before it, and every search is independent of the others.
            using namespace Float4;
            const auto peakCount = peaks.size();
            const auto top = Mask {} + (binCount - 1);
            const auto energiesAt = [mappedEnergies] (Mask bins)
            {
                return Vector { mappedEnergies[bins[0]], mappedEnergies[bins[1]], mappedEnergies[bins[2]],
                                mappedEnergies[bins[3]] };
            };

            auto p = 1;
            for (; p < peakCount; p += 4)
            {
                Vector below, above;
                for (int lane = 0; lane < 4; ++lane)
                {
                    const auto q = std::min (p + lane, peakCount - 1);
                    below[lane] = peaks[q - 1].outputBin;
                    above[lane] = peaks[q].outputBin;
                }

                // Falling, NaN or huge positions are left to the search in turn.
                const auto inOrder = (above >= below) & (below > splat (-1.0e9f)) & (above < splat (1.0e9f));
                if (bitsOf (inOrder) != 0b1111)
                    break;

                const auto lowest = clampInts (ceilToInts (below), Mask {}, top + 1);
                const auto highest = clampInts (floorToInts (above), lowest - 1, top);

                // The energies of the first bins of every range, one vector per step: away from the top two
                // rows of four per range, transposed; near it one bin at a time, the reads held at or below
                // the last bin.
                std::array<Vector, searchBlock> energies;
                if (bitsOf (lowest > top - (searchBlock - 1)) == 0)
                {
                    for (int step = 0; step < searchBlock; step += 4)
                    {
                        auto a = load (mappedEnergies + lowest[0] + step), b = load (mappedEnergies + lowest[1] + step);
                        auto c = load (mappedEnergies + lowest[2] + step), d = load (mappedEnergies + lowest[3] + step);
                        transpose (a, b, c, d);
                        energies[(size_t) step] = a;
                        energies[(size_t) step + 1] = b;
                        energies[(size_t) step + 2] = c;
                        energies[(size_t) step + 3] = d;
                    }
                }
                else
                {
                    for (int step = 0; step < searchBlock; ++step)
                        energies[(size_t) step] = energiesAt (minInts (lowest + step, top));
                }

                // The first bins of every range, without branches.
                auto boundary = lowest;
                auto quietest = energies[0];
                for (int step = 1; step < searchBlock; ++step)
                {
                    const auto bin = lowest + step;
                    const auto isQuieter = (energies[(size_t) step] < quietest) & (bin <= highest);
                    boundary = (bin & isQuieter) | (boundary & ~isQuieter);
                    quietest = select (isQuieter, energies[(size_t) step], quietest);
                }

                std::memcpy (boundaries.data() + p, &boundary, sizeof (boundary));

                // The rest of the longer ranges (few between the peaks of noise) bin by bin.
                if (bitsOf (highest - lowest >= searchBlock) != 0)
                {
                    for (int lane = 0; lane < 4; ++lane)
                    {
                        auto bin = boundary[lane];
                        auto energy = quietest[lane];
                        for (int k = lowest[lane] + searchBlock; k <= highest[lane]; ++k)
                        {
                            if (mappedEnergies[k] < energy)
                            {
                                bin = k;
                                energy = mappedEnergies[k];
                            }
                        }
                        boundaries[(size_t) (p + lane)] = bin;
                    }
                }
            }

            return std::min (p, peakCount);
        });
}
