// SPDX-License-Identifier: MIT
// mksignal in a small memory cgroup: a run of 2 GiB of samples holds a few
// blocks a thread, whatever its count, and is neither refused nor killed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child_process.hpp"
#include "memory_cgroup.hpp"
#include "programs.hpp"
#include "scratch_directory.hpp"

namespace {

constexpr unsigned long long mebibyte = 1024 * 1024;

const std::string mksignal_path = program_path("mksignal", MKSIGNAL_PATH);

// The checksum of what the shell command writes, with the command's status.
run_result checksum(const std::string& command, const std::string& cgroup)
{
    run_options options;
    options.cgroup = cgroup;
    return run_program("/bin/sh", {"-c", command}, options);
}

TEST(MksignalMemoryEndToEndTest, TwoGibibytesOfSamplesFitInSixtyFourMebibytes)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the shell runs the program without the emulator";
    const memory_cgroup cgroup(64 * mebibyte);
    if (cgroup.directory.empty())
        GTEST_SKIP() << cgroup.reason;
    const scratch_directory scratch;
    const std::string tone = "'" + mksignal_path + "' tone -n 134217728 -f 1000.5 -r 48k";
    const std::string file = "'" + scratch.path("out") + "'";
    const struct {
        const char* name;
        std::string run;   // in the cgroup
        std::string check; // outside it, after the run
    } cases[] = {
        {"cf64 into a pipe", tone + " -F cf64 | cksum", ""},
        {"planar into a file", tone + " -o " + file, "cksum <" + file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes of one thread, made outside the cgroup.
        const std::string single =
            c.check.empty() ? tone + " -F cf64 -j 1 | cksum" : tone + " -j 1 | cksum";
        const run_result expected = checksum(single, "");
        ASSERT_EQ(expected.status, 0) << expected.err;

        const run_result limited = checksum(c.run, cgroup.directory);
        EXPECT_EQ(limited.status, 0) << limited.err; // 137 would be the kernel's kill
        EXPECT_EQ(limited.err, "");
        const run_result sum = c.check.empty() ? limited : checksum(c.check, "");
        EXPECT_EQ(sum.out, expected.out);
        std::remove(scratch.path("out").c_str());
        std::printf("%s: peak %llu KiB in the cgroup\n", c.name, cgroup.peak() / 1024);
    }
}

} // namespace
