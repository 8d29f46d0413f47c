// SPDX-License-Identifier: MIT
#include "common/sample_buffer.hpp"
#include "common/sample_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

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
// values. In pages: the zeros fill whole pages, one run of them from the
// buffer's first whole page to its last, and what stays on either side
// is less than a page.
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

    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first_whole = (start + page - 1) / page * page;
    const std::uintptr_t end_whole = (start + samples * sizeof(double)) / page * page;
    for (std::size_t k = 0; k < samples; ++k) {
        const std::uintptr_t address = start + k * sizeof(double);
        const bool handed_back = address >= first_whole && address < end_whole;
        if (bits(buffer[k]) != bits(handed_back ? 0.0 : 7.0)) {
            ADD_FAILURE() << "element " << k << " of " << samples << " reads " << buffer[k];
            break;
        }
    }
    release_sample_buffer(buffer, samples);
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
