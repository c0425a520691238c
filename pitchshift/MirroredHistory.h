#pragma once

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <vector>

/** The most recent samples of a stream, stored twice in a row so that any stretch of up to
    capacity() samples can be read as one contiguous array, whatever the wrap. Samples are addressed
    by their absolute index in the stream (0 for the first sample ever written). */
class MirroredHistory
{
public:
    /** Holds at least minimumCapacity samples (a power of two) and clears. Allocates. */
    void prepare (int minimumCapacity)
    {
        length = 1;
        while (length < minimumCapacity)
            length *= 2;
        data.assign (2 * (std::size_t) length, 0.0f);
        mask = length - 1;
        written = 0;
    }

    /** Zeroes every sample and starts the stream again at index 0. */
    void restart() noexcept
    {
        std::fill (data.begin(), data.end(), 0.0f);
        written = 0;
    }

    void push (float x) noexcept
    {
        const auto index = (std::size_t) (written & mask);
        data[index] = x;
        data[index + (std::size_t) length] = x;
        ++written;
    }

    /** Samples first to first + count - 1 as one array; they must lie within the last capacity(). */
    const float* span (std::int64_t first) const noexcept { return data.data() + (std::size_t) (first & mask); }

    float at (std::int64_t index) const noexcept { return data[(std::size_t) (index & mask)]; }

    /** Samples written so far: the next sample's index. */
    std::int64_t size() const noexcept { return written; }
    int capacity() const noexcept { return length; }

private:
    std::vector<float> data;
    std::int64_t mask = 0;
    int length = 0;
    std::int64_t written = 0;
};
