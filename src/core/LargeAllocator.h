#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Buffers of a million rows (a loaded column, a grid's order, its running
// sums) come straight from the system, asked to be backed by 2 MB pages
// where it allows that. Each fresh 4 KB page otherwise costs a fault, and on
// a virtual machine the faults of a big book's buffers took longer than
// filling them. Smaller buffers come from the usual heap.
namespace LargeAllocation {
constexpr std::size_t kFrom = std::size_t(2) << 20;
void *allocate(std::size_t bytes);
void deallocate(void *p, std::size_t bytes) noexcept;
} // namespace LargeAllocation

template <typename T>
struct LargeAllocator
{
    using value_type = T;

    LargeAllocator() noexcept = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(LargeAllocation::allocate(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept { LargeAllocation::deallocate(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const LargeAllocator<U> &) const noexcept
    {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;
