// SPDX-License-Identifier: MIT
#include "common/sample_buffer.hpp"
#include "common/sample_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "file_contents.hpp"
#include "scratch_directory.hpp"

namespace {

TEST(SampleFileTest, RealBlockThenImagBlockLittleEndian)
{
    const scratch_directory scratch;
    const std::string path = scratch.path("out.dat");
    write_file(path, std::string(1000, 'x')); // longer than what replaces it
    const double real[] = {0.0, 1.0, 0.0, -1.0};
    const double imag[] = {0.0, 0.0, 0.0, 0.0};
    int file = -1;
    ASSERT_EQ(create_sample_file(path.c_str(), &file), no_error);
    EXPECT_TRUE(write_sample_file(file, real, imag, 4));

    std::string expected(64, '\0');
    expected.replace(8, 8, std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    expected.replace(24, 8, std::string("\0\0\0\0\0\0\xF0\xBF", 8));
    EXPECT_EQ(read_file(path), expected);
}

TEST(SampleFileTest, BuffersOfEverySizeHoldTheirSamples)
{
    // Around the huge-page size, where the buffers change how they are obtained.
    const std::size_t counts[] = {0, 1, 262143, 262144, 262145, 600000};
    for (std::size_t samples : counts) {
        SCOPED_TRACE(samples);
        double* buffer = obtain_sample_buffer(samples);
        ASSERT_NE(buffer, nullptr);
        for (std::size_t k = 0; k < samples; ++k)
            buffer[k] = static_cast<double>(k);
        if (samples > 0) {
            EXPECT_EQ(buffer[samples - 1], static_cast<double>(samples - 1));
        }
        release_sample_buffer(buffer);
    }
}

TEST(SampleFileTest, CountTooLargeForMemoryGivesNoBuffer)
{
    EXPECT_EQ(obtain_sample_buffer(static_cast<std::size_t>(-1) / 4), nullptr);
}

} // namespace
