#include "sample_file.hpp"

#include <cstdlib>
#include <limits>

#include <sys/mman.h>

static_assert(std::numeric_limits<double>::is_iec559, "samples are IEEE 754 binary64");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the sample file is little-endian and is written from memory as it is");

namespace {

constexpr std::size_t huge_page_size = std::size_t{2} << 20;

} // namespace

double* obtain_sample_buffer(std::size_t samples)
{
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(double))
        return nullptr;
    const std::size_t bytes = (samples == 0 ? 1 : samples) * sizeof(double);
    if (bytes < huge_page_size)
        return static_cast<double*>(std::malloc(bytes));

    void* buffer = nullptr;
    if (posix_memalign(&buffer, huge_page_size, bytes) != 0)
        return nullptr;
    // Both pieces of advice are hints: their failure changes nothing.
#ifdef MADV_HUGEPAGE
    // Only whole huge pages are advised: a partly used last one would add
    // up to 2 MiB of resident memory for nothing.
    madvise(buffer, bytes - bytes % huge_page_size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // Mapping every page in one call, before the fill, costs less than a
    // fault per page in the middle of it.
    madvise(buffer, bytes, MADV_POPULATE_WRITE);
#endif
    return static_cast<double*>(buffer);
}

void release_sample_buffer(double* buffer)
{
    std::free(buffer);
}

std::FILE* create_sample_file(const char* path)
{
    return std::fopen(path, "wb");
}

bool write_sample_file(std::FILE* file, const double* real, const double* imag,
                       std::size_t samples)
{
    // Each block goes in one call: the stream writes whole blocks straight
    // through and buffers only the odd tail.
    bool written = std::fwrite(real, sizeof(double), samples, file) == samples;
    if (written)
        written = std::fwrite(imag, sizeof(double), samples, file) == samples;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
