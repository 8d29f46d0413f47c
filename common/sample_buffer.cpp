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

std::uintptr_t page_size()
{
    return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
}

constexpr std::size_t small_buffer_bytes = std::size_t{1} << 20;

} // namespace

double* obtain_sample_buffer(std::size_t samples)
{
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(double))
        return nullptr;
    // A large calloc comes straight from the kernel and is not cleared
    // again: its pages read as zeros and take no memory until written.
    // Ordinary pages, not huge ones: those need whole free 2 MiB blocks,
    // which a virtual machine's host may have taken back while idle.
    return static_cast<double*>(std::calloc(1, buffer_bytes(samples)));
}

void hand_back_pages(double* buffer, std::size_t samples, std::size_t from, std::size_t to)
{
    // A small buffer lives on the heap among other data; what it could give
    // back is not worth a call.
    if (buffer_bytes(samples) < small_buffer_bytes)
        return;
    const std::uintptr_t page = page_size();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    // A page the buffer shares with its neighbours stays.
    const std::uintptr_t first_whole = (start + page - 1) / page * page;
    std::uintptr_t low = (start + from * sizeof(double)) / page * page;
    const std::uintptr_t high = (start + to * sizeof(double)) / page * page;
    if (low < first_whole)
        low = first_whole;
    if (high > low)
        madvise(reinterpret_cast<char*>(buffer) + (low - start), high - low, MADV_DONTNEED);
}

void release_sample_buffer(double* buffer)
{
    std::free(buffer);
}
