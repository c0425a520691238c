#pragma once

#include "pitchshift/FrameLayout.h"

#include <algorithm>
#include <array>

/** One per-bin field of a spectrum, stored with zero bins around it, so that a read at bin -1 or at
    bin binCount, and a four-float load that starts at any bin from -1 up to binCount - 1, stay inside
    the storage and read zeros outside the spectrum.

    The capacity is that of the longest frame; only the first binCount bins of a configuration are
    ever written, so the pad above them stays zero as long as clear() ran when the layout changed. */
template <typename Value>
class PaddedBins
{
public:
    /** Bin 0; bins -1 and from binCount on read as zero. */
    Value* bins() noexcept { return storage.data() + 1; }
    const Value* bins() const noexcept { return storage.data() + 1; }

    /** Sets every bin and every pad to zero. */
    void clear() noexcept { storage.fill (Value {}); }

    /** Copies the first count bins of another field. */
    void copyFrom (const PaddedBins& other, int count) noexcept
    {
        std::copy (other.bins(), other.bins() + count, bins());
    }

private:
    // One pad below bin 0, and above the last bin enough for a four-float load from bin binCount - 1.
    static constexpr int padBelow = 1;
    static constexpr int padAbove = 4;
    std::array<Value, (size_t) (padBelow + FrameLayout::maxBinCount + padAbove)> storage {};
};
