#include "pitchshift/PartialRegions.h"

#include "pitchshift/Float4.h"
#include "pitchshift/VectorDispatch.h"

#include <algorithm>
#include <cmath>

void PartialRegions::prepare (FrameLayout layout) noexcept
{
    binCount = layout.binCount();
    radiansPerBin = (float) (6.283185307179586 * (double) layout.hopLength / (double) layout.frameLength);
    regions.fill (-1);
    turns.fill ({ 1.0f, 0.0f });
}

QUORLE_VECTOR_CLONES
void PartialRegions::assign (const PeakPicker::Peaks& peaks, const float* mappedEnergies) noexcept
{
    auto* region = regions.data() + 1;
    auto* turn = turns.data();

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

    // Regions of noise are a few bins long: one plain loop costs less there than two fills.
    const auto fillRegion = [&] (int begin, int end, int index)
    {
        const auto rotation = peakTurns[(size_t) index];
        for (int k = begin; k < end; ++k)
        {
            region[k] = index;
            turn[k] = rotation;
        }
    };

    auto start = 0;
    for (int p = 1; p < peaks.size(); ++p)
    {
        // The quietest whole bin between the two output positions starts the upper peak's region.
        const auto lowest = std::clamp ((int) std::ceil (peaks[p - 1].outputBin), start, binCount);
        const auto highest = std::clamp ((int) std::floor (peaks[p].outputBin), lowest - 1, binCount - 1);
        auto boundary = lowest;
        for (int k = lowest + 1; k <= highest; ++k)
            if (mappedEnergies[k] < mappedEnergies[boundary])
                boundary = k;

        fillRegion (start, boundary, p - 1);
        start = boundary;
    }

    fillRegion (start, binCount, std::max (peaks.size() - 1, 0));
}
