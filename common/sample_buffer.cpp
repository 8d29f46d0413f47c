// SPDX-License-Identifier: MIT
#include "common/sample_buffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t buffer_bytes(std::size_t samples)
{
    return (samples == 0 ? 1 : samples) * sizeof(double);
}

constexpr std::size_t small_buffer_bytes = std::size_t{1} << 20;

bool is_mapped(std::size_t samples)
{
    return buffer_bytes(samples) >= small_buffer_bytes;
}

} // namespace

double* obtain_sample_buffer(std::size_t samples)
{
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(double))
        return nullptr;
    // A small buffer lives on the heap among other data.
    if (!is_mapped(samples))
        return static_cast<double*>(std::calloc(1, buffer_bytes(samples)));
    // Mapped here rather than through calloc: the heap may be told to keep
    // large blocks itself or to fill them with a pattern when they are
    // obtained and freed (MALLOC_MMAP_THRESHOLD_, MALLOC_PERTURB_), which
    // would give every page memory of its own, even the handed-back ones.
    // Fresh pages read as zeros and take no memory until written. Ordinary
    // pages, not huge ones: those need whole free 2 MiB blocks, which a
    // virtual machine's host may have taken back while idle.
    void* pages = mmap(nullptr, buffer_bytes(samples), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return nullptr;
    // A kernel set to give huge pages to every large mapping would do so
    // here; one without the advice has no huge pages to give.
    madvise(pages, buffer_bytes(samples), MADV_NOHUGEPAGE);
    return static_cast<double*>(pages);
}

void hand_back_pages(double* buffer, std::size_t samples, std::size_t from, std::size_t to)
{
    // What a heap buffer could give back is not worth a call.
    if (!is_mapped(samples))
        return;
    // A mapped buffer starts on a page, so every page below the end is its
    // own; the page holding element to may still have to be written.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t low = from * sizeof(double) / page * page;
    const std::size_t high = to * sizeof(double) / page * page;
    if (high > low)
        madvise(reinterpret_cast<char*>(buffer) + low, high - low, MADV_DONTNEED);
}

void map_zeros_for_reading(double* buffer, std::size_t samples)
{
    if (is_mapped(samples))
        madvise(buffer, buffer_bytes(samples), MADV_POPULATE_READ);
}

void release_sample_buffer(double* buffer, std::size_t samples)
{
    if (is_mapped(samples))
        munmap(buffer, buffer_bytes(samples));
    else
        std::free(buffer);
}
