#pragma once

// Any C library header defines __GLIBC__ where the C library is glibc.
#include <cstddef>

// The audio path must not allocate. AllocationWatch.cpp replaces the C allocator for the test program
// with thin forwards to glibc's own entry points that count calls made on a thread while it is being
// watched; the framework's heap blocks use malloc directly, so watching operator new alone would miss
// them. AddressSanitizer supplies its own allocator, so the watch is compiled out there.
#if defined(__SANITIZE_ADDRESS__) || ! defined(__GLIBC__)
  #define QUORLE_WATCH_ALLOCATIONS 0
#else
  #define QUORLE_WATCH_ALLOCATIONS 1
#endif

#if QUORLE_WATCH_ALLOCATIONS
/** Counts the allocator calls of this thread during its lifetime. */
struct AllocationWatch
{
    AllocationWatch() noexcept;
    ~AllocationWatch();
    int calls() const noexcept;
};
#endif
