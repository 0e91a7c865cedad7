#pragma once

#include <cstddef>
#include <memory>

// Arrays of megabytes: transform blocks, cached spectra, twiddle tables, design grids, a job's
// queues. Each is written through soon after it is allocated, and on a virtual machine the first
// touch of every 4 KiB page is a fault of several microseconds: 48 MiB touched page by page cost
// 135 ms here, against 4 ms in 2 MiB pages. Arrays of 2 MiB and more therefore start on a 2 MiB
// boundary and ask the kernel for large pages over the whole 2 MiB pages they cover (advice:
// where the kernel has none to give, or is set never to, the array simply stays in small pages).
// The partial large page at the end is left small, so an array never becomes resident beyond its
// own length (its alignment costs address space only). Contents are not initialised.
//
// Returns nullptr when count is 0, too large, or memory runs out. Never throws.
double* AllocateDoubles(std::size_t count) noexcept;
void FreeDoubles(double* p) noexcept;

struct DoublesDeleter {
    void operator()(double* p) const noexcept { FreeDoubles(p); }
};
// An owning pointer to an array from AllocateDoubles.
using DoubleArray = std::unique_ptr<double[], DoublesDeleter>;
