// SPDX-License-Identifier: MIT
// mksignal under an address-space limit: the buffers that do not fit are
// reported with the programs' messages, before any file is touched. Under
// a memory cgroup: what an interleaved file in memory costs beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "memory_cgroup.hpp"
#include "mount_namespace.hpp"
#include "programs.hpp"
#include "scratch_directory.hpp"

namespace {

constexpr unsigned long long mebibyte = 1024 * 1024;

TEST(MksignalMemoryEndToEndTest, BuffersThatDoNotFitAreReported)
{
    const scratch_directory scratch;
    const struct {
        const char* samples;
        const char* text;
    } cases[] = {
        {"2147483647", "Out of memory getting real space"}, // 16 GiB a buffer
        {"20M", "Out of memory getting imag space"},        // 160 MB a buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        run_options options;
        options.address_space_limit = 256 * mebibyte;
        const std::string output = scratch.path("out.cf32");
        const run_result result =
            run_program(program_path("mksignal", MKSIGNAL_PATH),
                        {"tone", "-n", c.samples, "-f", "1", "-r", "8", "-F", "cf32", "-o", output},
                        options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("mksignal: ") + c.text + "\n");
        EXPECT_FALSE(file_exists(output));
    }
}

// A tmpfs of the test's own, in a private mount namespace.
struct memory_file_system {
    explicit memory_file_system(const scratch_directory& scratch)
        : top(scratch.path("memory"))
    {
        made = private_mount_namespace().made && mkdir(top.c_str(), 0755) == 0
            && mount("tmpfs", top.c_str(), "tmpfs", 0, "size=1g") == 0;
    }
    ~memory_file_system()
    {
        if (made)
            umount(top.c_str());
    }
    std::string top;
    bool made = false;
};

// Interleaved samples hand the buffers' written pages back as the file
// grows, so that a file in memory takes their place: at its peak the run
// holds about the buffers, not the buffers and the whole file beside them.
TEST(MksignalMemoryEndToEndTest, InterleavedFileInMemoryTakesThePlaceOfTheBuffers)
{
    const scratch_directory scratch;
    const memory_file_system memory(scratch);
    if (!memory.made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const memory_cgroup cgroup(1024 * mebibyte);
    if (cgroup.directory.empty())
        GTEST_SKIP() << cgroup.reason;
    const unsigned long long samples = 16777216;
    const std::string output = memory.top + "/out.cf64";
    run_options options;
    options.cgroup = cgroup.directory;
    const run_result result = run_program(program_path("mksignal", MKSIGNAL_PATH),
                                          {"tone", "-n", std::to_string(samples), "-f", "1", "-r",
                                           "8", "-F", "cf64", "-o", output},
                                          options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::filesystem::file_size(output), 16 * samples);
    const unsigned long long buffers = 16 * samples;
    EXPECT_LT(cgroup.peak(), buffers + buffers / 4)
        << "peak " << cgroup.peak() / mebibyte << " MiB beside buffers of " << buffers / mebibyte
        << " MiB";
    unlink(output.c_str());
}

} // namespace
