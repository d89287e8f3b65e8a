/*
 * Replaces the global new and delete with malloc and free, counting each call to new atomically.
 */
#include "countingnew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations {0};
}

long AllocationCount()
{
    return gAllocations.load();
}

void *operator new(std::size_t n)
{
    ++gAllocations;
    // malloc(0) may return null, which would pass for failure.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
