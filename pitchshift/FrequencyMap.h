#pragma once

#include "pitchshift/PeakPicker.h"

/** The frequency map at one output bin: the fractional input bin feeding it, and the map's slope
    (the derivative of sourceBin with respect to the output bin). */
struct BinSource
{
    float sourceBin;
    float slope;
};

/** The frequency map of one frame: from the peaks (in increasing bin order) to the source of every
    output bin. A pure function of its arguments.

    Each peak's output bin takes its content from the peak's input bin. Below the first peak and
    above the last the offset between output and input stays that peak's; between two peaks it moves
    from one peak's offset to the next along a smoothstep, whose exact derivative is the slope. No
    peaks give the identity map. */
namespace FrequencyMap
{
/** Fills sources[0 .. binCount - 1]. */
void build (const PeakPicker::Peaks& peaks, BinSource* sources, int binCount) noexcept;

/** sourceBin = k and slope = 1 for every bin. */
void setIdentity (BinSource* sources, int binCount) noexcept;
} // namespace FrequencyMap
