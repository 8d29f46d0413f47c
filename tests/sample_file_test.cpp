// SPDX-License-Identifier: MIT
#include "common/sample_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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
