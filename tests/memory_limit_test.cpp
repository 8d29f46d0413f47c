// SPDX-License-Identifier: MIT
// Runs that ask for more memory than they can have: under an address-space
// limit set in the child before it starts, so that obtaining the buffers
// fails for real, and beyond what the machine holds at all.
#include "common/memory_bound.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "memory_cgroup.hpp"
#include "mount_namespace.hpp"
#include "programs.hpp"
#include "scratch_directory.hpp"

namespace {

constexpr unsigned long long mebibyte = 1ull << 20;
constexpr unsigned long long address_space_limit = 256 * mebibyte;
constexpr unsigned long long max_samples = 2147483647;

struct limit_case {
    const char* count;
    const char* text;
};

// 160 MiB buffers: real fits under the limit, imag no longer does. 300 MiB
// and 16 GiB: real already fails.
const limit_case limit_cases[] = {
    {"20971520", "Out of memory getting imag space"},
    {"39321600", "Out of memory getting real space"},
    {"2147483647", "Out of memory getting real space"},
    {"-2147483647", "Out of memory getting real space"},
};

class MemoryLimitTest : public testing::TestWithParam<program_under_test> {
protected:
    // Refused before any prompt, with both the new and the existing file
    // left as they were.
    void expect_refused_at_once(const std::string& count, const run_options& options,
                                const char* text) const
    {
        const std::string output = scratch.path("out.dat");
        const std::string kept = scratch.path("kept.dat");
        write_file(kept, "keep me");
        for (const std::string& path : {output, kept}) {
            const run_result result = run_program(GetParam().path, {count, path}, options);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, message(GetParam(), text));
        }
        EXPECT_FALSE(file_exists(output));
        EXPECT_EQ(read_file(kept), "keep me");
    }

    scratch_directory scratch;
};

TEST_P(MemoryLimitTest, BuffersThatDoNotFitAreReported)
{
    for (const limit_case& c : limit_cases) {
        SCOPED_TRACE(c.count);
        run_options options;
        options.input = "0.5\n0.125\n";
        options.address_space_limit = address_space_limit;
        expect_refused_at_once(c.count, options, c.text);
    }
}

// Buffers that fit are not refused for the address space around them: 512
// MiB of buffers under 900 MiB leave no room to align them to anything
// large.
TEST_P(MemoryLimitTest, RunsThatFitStillSucceed)
{
    struct fit_case {
        unsigned long long samples;
        unsigned long long address_space_limit;
    };
    const fit_case cases[] = {
        {4194304, address_space_limit},
        {33554432, 900 * mebibyte},
    };
    const std::string output = scratch.path("out.dat");
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.samples);
        run_options options;
        options.input = "0.5\n0.125\n";
        options.address_space_limit = c.address_space_limit;
        const run_result result =
            run_program(GetParam().path, {std::to_string(c.samples), output}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(std::filesystem::file_size(output), 16 * c.samples);
        unlink(output.c_str());
    }
}

// A count whose buffers exceed physical memory and swap is refused before
// anything is obtained, not left to the kernel's out-of-memory killer. The
// one buffer that does fit is only reserved, never touched.
TEST_P(MemoryLimitTest, CountsBeyondTheMachineAreRefused)
{
    const unsigned long long memory = machine_memory().ram + machine_memory().swap;
    ASSERT_NE(memory, 0u);
    const limit_case cases[] = {
        {"imag", "Out of memory getting imag space"},
        {"real", "Out of memory getting real space"},
    };
    std::string not_run;
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.count);
        const unsigned long long bytes_per_sample = c.count == std::string("imag") ? 16 : 8;
        const unsigned long long samples = memory / bytes_per_sample + 1;
        if (samples > max_samples) {
            not_run += std::string(" the ") + c.count + " case needs " + std::to_string(samples)
                + " samples, beyond " + std::to_string(max_samples) + ";";
            continue;
        }
        run_options options;
        options.input = "0.5\n0.125\n";
        expect_refused_at_once(std::to_string(samples), options, c.text);
    }
    if (!not_run.empty())
        GTEST_SKIP() << "this machine's memory and swap are too large:" << not_run;
}

// The descriptor limit that leaves a started program one free descriptor:
// the first one not left open for it, whatever the test's own runner
// leaves open.
unsigned long long one_free_descriptor()
{
    int descriptor = 0;
    while (fcntl(descriptor, F_GETFD) >= 0 && (fcntl(descriptor, F_GETFD) & FD_CLOEXEC) == 0)
        ++descriptor;
    return static_cast<unsigned long long>(descriptor) + 1;
}

// A container's memory limit is as binding as the machine's memory: runs
// whose buffers, with what a run needs beside them, exceed it are refused
// at once instead of being killed. One free descriptor is enough to read
// it (the dynamic loader needs one too, so a program that starts has it).
TEST_P(MemoryLimitTest, CgroupLimitIsSeen)
{
    struct cgroup_case {
        unsigned long long limit;
        const char* count;
        unsigned long long descriptor_limit;
        const char* text;
    };
    const cgroup_case cases[] = {
        {400 * mebibyte, "67108864", 0, "Out of memory getting real space"},
        {768 * mebibyte, "67108864", 0, "Out of memory getting imag space"},
        {900 * mebibyte, "67108864", 0, "Out of memory getting imag space"},
        {1100 * mebibyte, "134217728", 0, "Out of memory getting imag space"},
        // Buffers that just fit, with nothing beside them.
        {256 * mebibyte + mebibyte, "16777216", 0, "Out of memory getting imag space"},
        {400 * mebibyte, "67108864", one_free_descriptor(), "Out of memory getting real space"},
    };
    for (const cgroup_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit / mebibyte) + " MiB, " + c.count + " samples, "
                     + std::to_string(c.descriptor_limit) + " descriptors");
        const memory_cgroup cgroup(c.limit);
        if (cgroup.directory.empty())
            GTEST_SKIP() << cgroup.reason;
        run_options options;
        options.input = "0.5\n0.125\n";
        options.cgroup = cgroup.directory;
        options.descriptor_limit = c.descriptor_limit;
        expect_refused_at_once(c.count, options, c.text);
    }
}

// The first mount of the hierarchy may show another cgroup's directory (a
// bind mount made before the hierarchy's own); the run's cgroup is found
// through the later one all the same.
TEST_P(MemoryLimitTest, CgroupIsFoundThroughALaterMount)
{
    const memory_cgroup other(2048 * mebibyte);
    const memory_cgroup cgroup(400 * mebibyte);
    if (cgroup.directory.empty() || other.directory.empty())
        GTEST_SKIP() << cgroup.reason << other.reason;
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string other_mount = scratch.path("other");
    const std::string own_mount = scratch.path("own");
    ASSERT_EQ(mkdir(other_mount.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(own_mount.c_str(), 0755), 0);
    // The hierarchy's own mount moves behind the bind mount of the other.
    const char* hierarchy = cgroup.mount_point.c_str();
    ASSERT_EQ(mount(other.directory.c_str(), other_mount.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(hierarchy, own_mount.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(umount(hierarchy), 0);

    run_options options;
    options.input = "0.5\n0.125\n";
    options.cgroup = own_mount + cgroup.directory.substr(cgroup.mount_point.size());
    expect_refused_at_once("67108864", options, "Out of memory getting real space");

    // Back where it was, so that the cgroups can go.
    EXPECT_EQ(mount(own_mount.c_str(), hierarchy, nullptr, MS_BIND, nullptr), 0);
    umount(own_mount.c_str());
    umount(other_mount.c_str());
}

// The least limit of memory and swap, in whole pages, at which the program
// lets a run of samples through.
unsigned long long least_limit_let_through(unsigned long long samples)
{
    const unsigned long long page = 4096;
    unsigned long long limit = 16 * samples / page * page;
    while (!machine_can_hold(samples, 2, limit))
        limit += page;
    return limit;
}

// On a memory file system the file's pages are charged like the buffers';
// handing back what is written keeps the run within 16 bytes a sample and
// what it needs beside them. At the least limit the program lets through
// the run succeeds and replaces the old file; just above the buffers alone,
// where the kernel would end it in the write, it is refused at once.
TEST_P(MemoryLimitTest, FileInMemoryFitsBesideTheBuffers)
{
    const unsigned long long samples = 16777216;
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string memory = scratch.path("memory");
    ASSERT_EQ(mkdir(memory.c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=1g"), 0);
    const std::string output = memory + "/out.dat";
    const program_answers& given = GetParam().answers_writing_every_page;
    run_options options;
    options.input = given.text;
    {
        SCOPED_TRACE("just above the buffers");
        const memory_cgroup cgroup(16 * samples + mebibyte);
        if (cgroup.directory.empty())
            GTEST_SKIP() << cgroup.reason;
        options.cgroup = cgroup.directory;
        expect_refused_at_once(std::to_string(samples), options,
                               "Out of memory getting imag space");
    }
    {
        SCOPED_TRACE("at the least limit let through");
        const memory_cgroup cgroup(least_limit_let_through(samples));
        options.cgroup = cgroup.directory;
        write_file(output, "old samples");
        const run_result result =
            run_program(GetParam().path, {std::to_string(samples), output}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        ASSERT_EQ(std::filesystem::file_size(output), 16 * samples);
        EXPECT_PRED_FORMAT2(same_bytes, read_file(output),
                            expected_file(GetParam(), given.first, given.second, samples));
    }
    unlink(output.c_str());
    umount(memory.c_str());
}

// mkgate's zeros take no memory: a pulse of a few samples in a large run
// holds about the program's own pages, where stored zeros would hold all
// 16 bytes a sample.
TEST(MachineBoundTest, GateZerosTakeNoMemory)
{
    const memory_cgroup cgroup(1024 * mebibyte);
    if (cgroup.directory.empty())
        GTEST_SKIP() << cgroup.reason;
    run_options options;
    options.input = "0.5\n0.125\n";
    options.cgroup = cgroup.directory;
    const run_result result = run_program(mkgate_program.path, {"16777216", "/dev/null"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_LT(cgroup.peak(), 8 * mebibyte);
}

// The address space this process holds now, in bytes.
unsigned long long address_space_in_use()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Memory that runs out while the limits are read leaves them unknown, and
// that is never "no limit". Here the address space ends 2 MiB above what
// the test holds: a limit file of 12 MiB and a mount point of 32 MiB no
// longer fit.
TEST(MachineBoundTest, MemoryRunningOutLeavesTheLimitUnknown)
{
    const scratch_directory scratch;
    write_file(scratch.path("cgroup"), "0::/\n");
    write_file(scratch.path("mountinfo"),
               "26 25 0:23 / " + scratch.directory + " rw - cgroup2 cgroup2 rw\n");
    const std::string limit_file = scratch.path("memory.max");
    write_file(limit_file, "1000\n");
    ASSERT_EQ(truncate(limit_file.c_str(), 12 * mebibyte), 0);
    const std::string long_mount_table =
        "26 25 0:23 / /" + std::string(32 * mebibyte, 'm') + " rw - cgroup2 cgroup2 rw\n";
    const std::string cgroup_path = scratch.path("cgroup");
    const std::string mount_table_path = scratch.path("mountinfo");
    ASSERT_EQ(cgroup_memory_limit(cgroup_path.c_str(), mount_table_path.c_str(), 0), 1000u);

    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old_limit), 0);
    struct rlimit tight = old_limit;
    tight.rlim_cur = address_space_in_use() + 2 * mebibyte;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const unsigned long long limit =
        cgroup_memory_limit(cgroup_path.c_str(), mount_table_path.c_str(), 0);
    const char* cursor = long_mount_table.c_str();
    std::size_t top_length = 0;
    bool out_of_memory = false;
    char* directory =
        next_cgroup_directory(cgroup_v2, "0::/a\n", &cursor, &top_length, &out_of_memory);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old_limit), 0);

    EXPECT_EQ(limit, 0u);
    EXPECT_EQ(directory, nullptr);
    EXPECT_TRUE(out_of_memory);
    std::free(directory);
}

std::string status_field(pid_t process, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return line.substr(field.size() + 1);
    return "";
}

// While a large run waits for its answers it holds no more than the
// program itself: the buffers take memory only as the fill writes them.
TEST_P(MemoryLimitTest, WaitingRunHoldsNoBuffers)
{
    const std::string output = scratch.path("out.dat");
    run_options options;
    options.input_held_open = true;
    started_program started = start_program(GetParam().path, {"134217728", output}, options);
    ASSERT_TRUE(wait_until_sleeping_in(started.pid, "pipe_read"));
    const std::string resident = status_field(started.pid, "VmRSS");
    ASSERT_NE(resident, "");
    const unsigned long resident_kib = std::stoul(resident);
    EXPECT_LT(resident_kib, 8 * 1024u) << "resident while waiting:" << resident;
    EXPECT_FALSE(file_exists(output));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, MemoryLimitTest,
                         testing::Values(mkphasor_program, mkgate_program), program_test_name);

} // namespace
