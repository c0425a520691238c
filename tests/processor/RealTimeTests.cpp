#include "ProcessorFixture.h"

#include <cerrno>
#include <cstddef>

// The audio path must not allocate. This file replaces the C allocator for the test program with thin
// forwards to glibc's own entry points that count calls made on a thread while it is being watched;
// the framework's heap blocks use malloc directly, so watching operator new alone would miss them.
// AddressSanitizer supplies its own allocator, so the watch is compiled out there.
#if defined(__SANITIZE_ADDRESS__) || ! defined(__GLIBC__)
  #define QUORLE_WATCH_ALLOCATIONS 0
#else
  #define QUORLE_WATCH_ALLOCATIONS 1
#endif

#if QUORLE_WATCH_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void __libc_free (void*);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
}

namespace
{
thread_local bool isWatched = false;
thread_local int allocatorCalls = 0;

void noteAllocatorCall() noexcept
{
    if (isWatched)
        ++allocatorCalls;
}

/** Counts the allocator calls of this thread during its lifetime. */
struct AllocationWatch
{
    AllocationWatch() noexcept
    {
        allocatorCalls = 0;
        isWatched = true;
    }
    ~AllocationWatch() { isWatched = false; }
    int calls() const noexcept { return allocatorCalls; }
};
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocatorCall();
        return __libc_malloc (size);
    }

    void free (void* pointer)
    {
        if (pointer != nullptr)
            noteAllocatorCall();
        __libc_free (pointer);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocatorCall();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocatorCall();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocatorCall();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocatorCall();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** pointer, size_t alignment, size_t size)
    {
        noteAllocatorCall();
        *pointer = __libc_memalign (alignment, size);
        return *pointer != nullptr ? 0 : ENOMEM;
    }
}
#endif

using ProcessorRealTime = ProcessorFixture;

TEST_F (ProcessorRealTime, processBlockNeitherAllocatesNorFreesFromTheFirstBlockOn)
{
#if QUORLE_WATCH_ALLOCATIONS
    {
        AllocationWatch watch;
        std::vector<float> probe (16);
        ASSERT_GT (watch.calls(), 0) << "the watch sees allocations";
    }

    // Every section and the tuner on; the equaliser and the switches change between blocks.
    set (ParameterIds::tunerOn, 1.0f);
    const auto input = pluck (1.0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0, block = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize, ++block)
    {
        if (block == 20)
            set (ParameterIds::eqOn, 0.0f);
        if (block == 40)
            set (ParameterIds::eqOn, 1.0f);
        if (block % 8 == 0)
            set (ParameterIds::bass, (float) (block % 24) - 12.0f);
        if (block == 120)
            set (ParameterIds::compressorOn, 0.0f);

        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        AllocationWatch watch;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (watch.calls(), 0) << "block " << block;
    }
#else
    GTEST_SKIP() << "the sanitizer's allocator cannot be watched";
#endif
}
