// SPDX-License-Identifier: MIT
#include "common/sample_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bits.hpp"
#include "file_contents.hpp"

namespace {

TEST(SampleBufferTest, BuffersOfEverySizeStartAtZeroAndHoldTheirSamples)
{
    // Around the heap's mapping threshold (128 KiB): small buffers come from
    // the heap, large ones straight from the kernel.
    const std::size_t counts[] = {0, 1, 16383, 16384, 16385, 262144, 600000};
    for (std::size_t samples : counts) {
        SCOPED_TRACE(samples);
        double* buffer = obtain_sample_buffer(samples);
        ASSERT_NE(buffer, nullptr);
        std::size_t nonzero = 0;
        for (std::size_t k = 0; k < samples; ++k)
            nonzero += bits(buffer[k]) != 0;
        EXPECT_EQ(nonzero, 0u);
        for (std::size_t k = 0; k < samples; ++k)
            buffer[k] = static_cast<double>(k);
        if (samples > 0) {
            EXPECT_EQ(buffer[samples - 1], static_cast<double>(samples - 1));
        }
        release_sample_buffer(buffer, samples);
    }
}

// Only whole pages below the written end go back, and a page partly
// written in one call goes back in the next; whatever stays keeps its
// values. In pages: a buffer this large starts on a page, so its first
// 512 pages read as zeros and the 3 values after them stay.
TEST(SampleBufferTest, WrittenPagesGoBackWholePagesOnly)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t per_page = page / sizeof(double);
    const std::size_t samples = 512 * per_page + 3; // over 1 MiB
    double* buffer = obtain_sample_buffer(samples);
    ASSERT_NE(buffer, nullptr);
    for (std::size_t k = 0; k < samples; ++k)
        buffer[k] = 7.0;
    const std::size_t middle = samples / 2 + 5; // inside a page
    hand_back_pages(buffer, samples, 0, middle);
    hand_back_pages(buffer, samples, middle, samples);

    std::size_t first_zero = 0;
    while (first_zero < samples && bits(buffer[first_zero]) == bits(7.0))
        ++first_zero;
    std::size_t end_of_zeros = first_zero;
    while (end_of_zeros < samples && bits(buffer[end_of_zeros]) == 0)
        ++end_of_zeros;
    std::size_t kept_after = 0;
    for (std::size_t k = end_of_zeros; k < samples; ++k)
        kept_after += bits(buffer[k]) == bits(7.0);
    const std::size_t zeros = end_of_zeros - first_zero;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % page, 0u);
    EXPECT_EQ(first_zero, 0u);
    EXPECT_EQ(zeros, 512 * per_page) << zeros << " zeros";
    EXPECT_EQ(kept_after, 3u) << "values after the zeros changed";
    release_sample_buffer(buffer, samples);
}

// The rest of the line of field (such as "VmFlags:") that /proc/self/smaps
// gives the mapping holding address, with a blank at its end; empty when
// no mapping shows it.
std::string mapping_field(const void* address, const std::string& field)
{
    std::istringstream lines(read_file("/proc/self/smaps"));
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2)
            inside = start <= wanted && wanted < end;
        else if (inside && line.rfind(field, 0) == 0)
            return line.substr(field.size()) + " ";
    }
    return "";
}

// How many of the pages from address on, count of them, are in the page
// tables (/proc/self/pagemap); -1 when that cannot be read.
long present_pages(const void* address, std::size_t count)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        return -1;
    // One 64-bit entry a page, the present bit its highest.
    std::vector<std::uint64_t> entries(count);
    const std::size_t bytes = count * sizeof(std::uint64_t);
    const auto offset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / page
                                           * sizeof(std::uint64_t));
    const bool read_whole =
        pread(pagemap, entries.data(), bytes, offset) == static_cast<ssize_t>(bytes);
    close(pagemap);
    if (!read_whole)
        return -1;
    long present = 0;
    for (const std::uint64_t entry : entries)
        present += static_cast<long>(entry >> 63);
    return present;
}

// Where the kernel gives huge pages to every large mapping, a buffer would
// take whole 2 MiB blocks, which a virtual machine's host may have taken
// back; the buffers ask for ordinary pages whatever the setting.
TEST(SampleBufferTest, LargeBufferAsksForOrdinaryPages)
{
    const std::size_t samples = std::size_t{1} << 20; // 8 MiB
    double* buffer = obtain_sample_buffer(samples);
    ASSERT_NE(buffer, nullptr);
    const std::string flags = mapping_field(buffer, "VmFlags:");
    release_sample_buffer(buffer, samples);
    if (flags.empty())
        GTEST_SKIP() << "/proc/self/smaps shows no flags for the buffer here";
    EXPECT_NE(flags.find(" nh "), std::string::npos) << "flags:" << flags;
}

// A buffer mapped for reading has every page in the page tables, on the
// kernel's page of zeros: none of them takes memory, and all read as 0.0.
TEST(SampleBufferTest, ZerosMappedForReadingTakeNoMemory)
{
    const std::size_t per_page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / sizeof(double);
    const std::size_t pages = 2048;
    const std::size_t samples = pages * per_page; // 8 MiB of 4 KiB pages
    double* buffer = obtain_sample_buffer(samples);
    ASSERT_NE(buffer, nullptr);
    map_zeros_for_reading(buffer, samples);
    const long present = present_pages(buffer, pages);
    const std::string resident = mapping_field(buffer, "Rss:");
    std::size_t nonzero = 0;
    for (std::size_t k = 0; k < samples; ++k)
        nonzero += bits(buffer[k]) != 0;
    release_sample_buffer(buffer, samples);
    EXPECT_EQ(nonzero, 0u);
    if (present < 0 || resident.empty())
        GTEST_SKIP() << "/proc/self/pagemap or smaps cannot be read here";
    EXPECT_EQ(present, static_cast<long>(pages));
    EXPECT_EQ(std::stoul(resident), 0u) << "resident:" << resident;
}

// One count more than 8-byte values can be counted in would wrap to a
// buffer of 0 bytes.
TEST(SampleBufferTest, CountTooLargeForMemoryGivesNoBuffer)
{
    const std::size_t largest = static_cast<std::size_t>(-1);
    for (const std::size_t samples : {largest / 8 + 1, largest / 4}) {
        SCOPED_TRACE(samples);
        EXPECT_EQ(obtain_sample_buffer(samples), nullptr);
    }
}

} // namespace
