#include "AllocationWatch.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__has_feature)
  #if __has_feature(address_sanitizer)
    #define QUORLE_WATCH_THROUGH_SANITIZER 1
  #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
  #define QUORLE_WATCH_THROUGH_SANITIZER 1
#endif

#if defined(QUORLE_WATCH_THROUGH_SANITIZER)
// From the sanitizer's allocator interface (sanitizer/allocator_interface.h, which not every compiler ships).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                          void (*freeHook) (const volatile void*));
#endif

namespace
{
/** Watches alive in the process. Until one begins no hook touches thread-local storage, which the
    sanitizer's own threads (the leak checker's at exit) do not have. */
std::atomic<int> activeWatches { 0 };
thread_local bool isWatched = false;
thread_local int allocatorCalls = 0;

void noteAllocatorCall() noexcept
{
    if (activeWatches.load (std::memory_order_relaxed) > 0 && isWatched)
        ++allocatorCalls;
}
} // namespace

#if defined(QUORLE_WATCH_THROUGH_SANITIZER)
namespace
{
// The sanitizer's allocator calls these for every allocation and release it serves.
void mallocHook (const volatile void*, size_t) noexcept
{
    noteAllocatorCall();
}

void freeHook (const volatile void*) noexcept
{
    noteAllocatorCall();
}

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook) != 0;
} // namespace

bool AllocationWatch::canWatch() noexcept
{
    return hooksInstalled;
}

#elif defined(__GLIBC__)
// The C allocator of the test program: thin forwards to glibc's own entry points. Every library of the
// process binds to these, as the program's symbols come first.
extern "C"
{
    void* __libc_malloc (size_t);
    void __libc_free (void*);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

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

bool AllocationWatch::canWatch() noexcept
{
    return true;
}

#else
bool AllocationWatch::canWatch() noexcept
{
    return false;
}
#endif

AllocationWatch::AllocationWatch() noexcept
{
    activeWatches.fetch_add (1);
    allocatorCalls = 0;
    isWatched = true;
}

AllocationWatch::~AllocationWatch()
{
    isWatched = false;
    activeWatches.fetch_sub (1);
}

int AllocationWatch::calls() const noexcept
{
    return allocatorCalls;
}
