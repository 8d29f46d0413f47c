// SPDX-License-Identifier: MIT
#include "common/sample_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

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

} // namespace
