#pragma once

/** Counts the allocator calls (malloc, free and their kin, which operator new and delete and JUCE's heap
    blocks all end in) that the constructing thread makes during the watch's lifetime, in any library of
    the process, plug-ins loaded into it included.

    Under AddressSanitizer the count comes from the sanitizer's allocator hooks; elsewhere on glibc the test
    program's own thin forwards to glibc's allocator count. One watch per thread at a time. */
class AllocationWatch
{
public:
    AllocationWatch() noexcept;
    ~AllocationWatch();

    /** Allocator calls of this thread since the watch began. */
    int calls() const noexcept;

    /** False where no allocator call can be seen (a C library other than glibc, without the sanitizer). */
    static bool canWatch() noexcept;

    AllocationWatch (const AllocationWatch&) = delete;
    AllocationWatch& operator= (const AllocationWatch&) = delete;
};
