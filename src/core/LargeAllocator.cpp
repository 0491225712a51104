/*
 * Serves requests of at least kFrom bytes as anonymous mappings and smaller ones from operator
 * new. deallocate must receive the same byte count so it picks the same path and length.
 */
#include "core/LargeAllocator.h"

#include <sys/mman.h>

namespace {
std::size_t mappedLength(std::size_t bytes)
{
    // Rounds up to a multiple of kFrom: a 3 MiB request maps 4 MiB, and exactly 2 MiB maps 2 MiB.
    return (bytes + LargeAllocation::kFrom - 1) / LargeAllocation::kFrom * LargeAllocation::kFrom;
}
} // namespace

void *LargeAllocation::allocate(std::size_t bytes)
{
    if (bytes < kFrom)
        return ::operator new(bytes);
    const std::size_t length = mappedLength(bytes);
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: a system without such pages gives ordinary ones.
    madvise(p, length, MADV_HUGEPAGE);
#endif
    return p;
}

void LargeAllocation::deallocate(void *p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes < kFrom)
        ::operator delete(p);
    else
        munmap(p, mappedLength(bytes));
}
