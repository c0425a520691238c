#include "AllocationWatch.h"

#include <cerrno>
#include <cstddef>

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
} // namespace

AllocationWatch::AllocationWatch() noexcept
{
    allocatorCalls = 0;
    isWatched = true;
}

AllocationWatch::~AllocationWatch()
{
    isWatched = false;
}

int AllocationWatch::calls() const noexcept
{
    return allocatorCalls;
}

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
