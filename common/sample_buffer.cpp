// SPDX-License-Identifier: MIT
#include "common/sample_buffer.hpp"

#include <cstdlib>
#include <limits>

#include <sys/mman.h>
#include <sys/sysinfo.h>

namespace {

constexpr std::size_t huge_page_size = std::size_t{2} << 20;

std::size_t buffer_bytes(std::size_t samples)
{
    return (samples == 0 ? 1 : samples) * sizeof(double);
}

} // namespace

bool machine_can_hold(std::size_t samples, unsigned buffers)
{
    struct sysinfo machine;
    if (sysinfo(&machine) != 0)
        return true;
    const unsigned long long memory =
        (static_cast<unsigned long long>(machine.totalram) + machine.totalswap) * machine.mem_unit;
    return static_cast<unsigned long long>(samples) * sizeof(double) * buffers <= memory;
}

double* obtain_sample_buffer(std::size_t samples)
{
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(double))
        return nullptr;
    const std::size_t bytes = buffer_bytes(samples);
    if (bytes < huge_page_size)
        return static_cast<double*>(std::malloc(bytes));

    void* buffer = nullptr;
    if (posix_memalign(&buffer, huge_page_size, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // A hint, whose failure changes nothing. Only whole huge pages are
    // advised: a partly used last one would add up to 2 MiB of resident
    // memory for nothing.
    madvise(buffer, bytes - bytes % huge_page_size, MADV_HUGEPAGE);
#endif
    return static_cast<double*>(buffer);
}

void map_in_sample_buffer(double* buffer, std::size_t samples)
{
    const std::size_t bytes = buffer_bytes(samples);
    if (bytes < huge_page_size)
        return;
#ifdef MADV_POPULATE_WRITE
    // One call costs less than a fault per page in the middle of the fill;
    // where the kernel lacks it, the fill takes the faults instead.
    madvise(buffer, bytes, MADV_POPULATE_WRITE);
#else
    static_cast<void>(buffer);
#endif
}

void release_sample_buffer(double* buffer)
{
    std::free(buffer);
}
