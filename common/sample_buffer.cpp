// SPDX-License-Identifier: MIT
#include "common/sample_buffer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t buffer_bytes(std::size_t samples)
{
    return (samples == 0 ? 1 : samples) * sizeof(double);
}

// The size of a transparent huge page, which differs by machine and page
// size (2 MiB on x86-64, 512 MiB on arm64 with 64 KiB pages); 0 where the
// kernel does not say. Read once a run.
std::size_t huge_page_size()
{
    static bool known = false;
    static std::size_t bytes = 0;
    if (known)
        return bytes;
    known = true;
    if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
        char text[32];
        if (std::fgets(text, sizeof text, file) != nullptr)
            bytes = static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
        std::fclose(file);
    }
    return bytes;
}

// No machine Linux runs on has a huge page under 1 MiB, so small runs never
// need to ask the kernel.
constexpr std::size_t smallest_huge_page = std::size_t{1} << 20;

// Buffers smaller than a huge page come from the ordinary heap.
bool on_huge_pages(std::size_t bytes)
{
    if (bytes < smallest_huge_page)
        return false;
    const std::size_t huge = huge_page_size();
    return huge != 0 && bytes >= huge;
}

// A buffer is on huge pages only where the aligned allocation succeeded.
bool huge_buffer(const double* buffer, std::size_t bytes)
{
    return on_huge_pages(bytes) && reinterpret_cast<std::uintptr_t>(buffer) % huge_page_size() == 0;
}

} // namespace

double* obtain_sample_buffer(std::size_t samples)
{
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(double))
        return nullptr;
    const std::size_t bytes = buffer_bytes(samples);
    if (!on_huge_pages(bytes))
        return static_cast<double*>(std::malloc(bytes));

    const std::size_t huge = huge_page_size();
    void* buffer = nullptr;
    // The kernel's figure may be no power of two, or an alignment the
    // address space left cannot give: the ordinary heap serves then.
    if (posix_memalign(&buffer, huge, bytes) != 0)
        return static_cast<double*>(std::malloc(bytes));
#ifdef MADV_HUGEPAGE
    // A hint, whose failure changes nothing. Only whole huge pages are
    // advised: a partly used last one would add up to a huge page of
    // resident memory for nothing.
    madvise(buffer, bytes - bytes % huge, MADV_HUGEPAGE);
#endif
    return static_cast<double*>(buffer);
}

void map_in_sample_buffer(double* buffer, std::size_t samples)
{
    const std::size_t bytes = buffer_bytes(samples);
    if (!huge_buffer(buffer, bytes))
        return;
#ifdef MADV_POPULATE_WRITE
    // One call costs less than a fault per page in the middle of the fill;
    // where the kernel lacks it, the fill takes the faults instead.
    madvise(buffer, bytes, MADV_POPULATE_WRITE);
#else
    static_cast<void>(buffer);
#endif
}

void hand_back_pages(double* buffer, std::size_t samples, std::size_t from, std::size_t to)
{
    const std::size_t bytes = buffer_bytes(samples);
    const std::uintptr_t unit = huge_buffer(buffer, bytes)
        ? huge_page_size()
        : static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first_whole = (start + unit - 1) / unit * unit;
    std::uintptr_t low = (start + from * sizeof(double)) / unit * unit;
    const std::uintptr_t high = (start + to * sizeof(double)) / unit * unit;
    if (low < first_whole)
        low = first_whole;
    if (high > low)
        madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
}

void release_sample_buffer(double* buffer)
{
    std::free(buffer);
}
