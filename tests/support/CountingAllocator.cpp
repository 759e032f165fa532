// The global allocation functions, replaced by versions that count while an AllocationCounter is armed on the
// calling thread. Other threads (a fuzzer's watchdog, a test's message thread) allocate uncounted.
//
// With glibc and no sanitizer, the C heap functions (malloc, calloc, realloc, free and the aligned ones) are
// replaced too, so that a std::malloc hidden in library code counts as much as a new; operator new and delete
// then count through them. Sanitizers own the C heap themselves, so under them only new and delete count.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define VESK_SANITIZED 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define VESK_SANITIZED 1
    #endif
#endif

#if defined(__GLIBC__) && ! defined(VESK_SANITIZED)
    #define VESK_COUNT_C_HEAP 1
#else
    #define VESK_COUNT_C_HEAP 0
#endif

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };
std::atomic<long> releases { 0 };

inline void countAllocation() noexcept
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

inline void countRelease (void* p) noexcept
{
    if (p != nullptr && counting)
        releases.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if VESK_COUNT_C_HEAP
// glibc's own allocator, under the names it exports for exactly this purpose.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Growing or moving a block is an allocation as far as the audio thread is concerned.
        countAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        countRelease (p);
        __libc_free (p);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
#endif

namespace
{
void* allocate (std::size_t size)
{
    if (! VESK_COUNT_C_HEAP)
        countAllocation();

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (! VESK_COUNT_C_HEAP)
        countAllocation();

    const auto align = (std::size_t) alignment;
    const auto rounded = (size + align - 1) / align * align;

    if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;

    throw std::bad_alloc();
}

void* allocateOrNull (std::size_t size) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void release (void* p) noexcept
{
    if (! VESK_COUNT_C_HEAP)
        countRelease (p);

    std::free (p);
}
} // namespace

namespace vesk::testing
{
AllocationCounter::AllocationCounter()
{
    allocations = 0;
    releases = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

void AllocationCounter::pause() noexcept
{
    counting = false;
}

void AllocationCounter::resume() noexcept
{
    counting = true;
}

long AllocationCounter::allocated() const noexcept
{
    return allocations.load();
}

long AllocationCounter::released() const noexcept
{
    return releases.load();
}
} // namespace vesk::testing

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
