#include "dsp/LargeArray.h"

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

} // namespace

// Every array comes from the nothrow array new, like every other allocation of the core, with
// room to place it on its boundary; the block's own address is kept just before the array.
double* AllocateDoubles(std::size_t count) noexcept
{
    constexpr std::size_t kHeader = sizeof(char*);
    if (count == 0 || count > (SIZE_MAX - kLargePage - kHeader) / sizeof(double))
        return nullptr;
    const std::size_t bytes = count * sizeof(double);
    const bool large = bytes >= kLargePage;
    const std::size_t align = large ? kLargePage : alignof(std::max_align_t);
    char* block = new (std::nothrow) char[bytes + align + kHeader];
    if (!block)
        return nullptr;
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(block) + kHeader + align - 1) & ~(std::uintptr_t{align} - 1);
    reinterpret_cast<char**>(start)[-1] = block;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: a refusal leaves small pages, which is what the array would have had anyway.
    if (large)
        madvise(reinterpret_cast<void*>(start), bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<double*>(start);
}

void FreeDoubles(double* p) noexcept
{
    if (p)
        delete[] reinterpret_cast<char**>(p)[-1];
}
