// SPDX-License-Identifier: MIT
#include "common/sample_buffer.hpp"
#include "common/sample_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bits.hpp"
#include "file_contents.hpp"
#include "scratch_directory.hpp"

namespace {

TEST(SampleFileTest, RealBlockThenImagBlockLittleEndian)
{
    const scratch_directory scratch;
    const std::string path = scratch.path("out.dat");
    write_file(path, std::string(1000, 'x')); // longer than what replaces it
    double real[] = {0.0, 1.0, 0.0, -1.0};
    double imag[] = {0.0, 0.0, 0.0, 0.0};
    int file = -1;
    ASSERT_EQ(create_sample_file(path.c_str(), &file), no_error);
    EXPECT_TRUE(write_sample_file(file, real, imag, 4));

    std::string expected(64, '\0');
    expected.replace(8, 8, std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    expected.replace(24, 8, std::string("\0\0\0\0\0\0\xF0\xBF", 8));
    EXPECT_EQ(read_file(path), expected);
}

// A close that fails (here on a descriptor no longer open; in real life on
// NFS or FUSE, where the last data is sent at close) fails the write, even
// when there was nothing to write before it.
TEST(SampleFileTest, FailingCloseFailsTheWrite)
{
    const scratch_directory scratch;
    int file = -1;
    ASSERT_EQ(create_sample_file(scratch.path("out.dat").c_str(), &file), no_error);
    ASSERT_EQ(close(file), 0);
    double sample = 0.0;
    EXPECT_FALSE(write_sample_file(file, &sample, &sample, 0));
}

TEST(SampleFileTest, BuffersOfEverySizeStartAtZeroAndHoldTheirSamples)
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
TEST(SampleFileTest, WrittenPagesGoBackWholePagesOnly)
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
TEST(SampleFileTest, LargeBufferAsksForOrdinaryPages)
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
TEST(SampleFileTest, ZerosMappedForReadingTakeNoMemory)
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
TEST(SampleFileTest, CountTooLargeForMemoryGivesNoBuffer)
{
    const std::size_t largest = static_cast<std::size_t>(-1);
    for (const std::size_t samples : {largest / 8 + 1, largest / 4}) {
        SCOPED_TRACE(samples);
        EXPECT_EQ(obtain_sample_buffer(samples), nullptr);
    }
}

} // namespace

// A refused run removes the file it made, but only while the name still
// names it: a file someone put there meanwhile stays.
TEST(SampleFileTest, RemovesOnlyTheFileItMade)
{
    const scratch_directory scratch;
    const std::string path = scratch.path("out.dat");
    const std::string other = scratch.path("other.dat");
    ASSERT_TRUE(write_file(path, ""));
    struct stat made;
    ASSERT_EQ(lstat(path.c_str(), &made), 0);
    ASSERT_TRUE(write_file(other, "someone else's"));
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    remove_created_file(path.c_str(), made);
    EXPECT_EQ(read_file(path), "someone else's");

    ASSERT_EQ(lstat(path.c_str(), &made), 0);
    remove_created_file(path.c_str(), made);
    EXPECT_FALSE(file_exists(path));
}
