#pragma once

#include <array>
#include <juce_core/juce_core.h>

/** A list of at most `capacity` values in place: appending never allocates. */
template <typename Value, int capacity>
class FixedCapacityList
{
public:
    void clear() noexcept { count = 0; }

    /** Appends a value; the caller guarantees that the list is not full. */
    void push_back (Value value) noexcept
    {
        jassert (count < capacity);
        values[(size_t) count++] = value;
    }

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    const Value& operator[] (int index) const noexcept { return values[(size_t) index]; }
    const Value& front() const noexcept { return values.front(); }
    const Value& back() const noexcept { return values[(size_t) count - 1]; }
    const Value* begin() const noexcept { return values.data(); }
    const Value* end() const noexcept { return values.data() + count; }

private:
    std::array<Value, (size_t) capacity> values {};
    int count = 0;
};
