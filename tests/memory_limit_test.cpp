// SPDX-License-Identifier: MIT
// Runs that ask for more memory than they can have: under an address-space
// limit set in the child before it starts, so that obtaining the buffers
// fails for real, and beyond what the machine holds at all.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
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

TEST_P(MemoryLimitTest, RunsThatFitStillSucceed)
{
    const std::string output = scratch.path("out.dat");
    run_options options;
    options.input = "0.5\n0.125\n";
    options.address_space_limit = address_space_limit;
    const run_result result = run_program(GetParam().path, {"4194304", output}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(output).size(), 16u * 4194304u);
}

unsigned long long machine_memory()
{
    struct sysinfo machine;
    if (sysinfo(&machine) != 0)
        return 0;
    return (static_cast<unsigned long long>(machine.totalram) + machine.totalswap)
        * machine.mem_unit;
}

// A count whose buffers exceed physical memory and swap is refused before
// anything is obtained, not left to the kernel's out-of-memory killer. The
// one buffer that does fit is only reserved, never touched.
TEST_P(MemoryLimitTest, CountsBeyondTheMachineAreRefused)
{
    const unsigned long long memory = machine_memory();
    ASSERT_NE(memory, 0u);
    const limit_case cases[] = {
        {"imag", "Out of memory getting imag space"},
        {"real", "Out of memory getting real space"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.count);
        const unsigned long long bytes_per_sample = c.count == std::string("imag") ? 16 : 8;
        const unsigned long long samples = memory / bytes_per_sample + 1;
        if (samples > max_samples) {
            std::printf("skipped the %s case: %llu samples would be needed, beyond %llu\n", c.count,
                        samples, max_samples);
            continue;
        }
        run_options options;
        options.input = "0.5\n0.125\n";
        expect_refused_at_once(std::to_string(samples), options, c.text);
    }
}

// A container's memory limit is as binding as the machine's memory: runs
// whose buffers exceed it are refused at once instead of being killed.
TEST_P(MemoryLimitTest, CgroupLimitIsSeen)
{
    struct cgroup_case {
        unsigned long long limit;
        const char* count;
        const char* text;
    };
    const cgroup_case cases[] = {
        {400 * mebibyte, "67108864", "Out of memory getting real space"},
        {768 * mebibyte, "67108864", "Out of memory getting imag space"},
        {1024 * mebibyte, "134217728", "Out of memory getting imag space"},
    };
    for (const cgroup_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit / mebibyte) + " MiB, " + c.count + " samples");
        const memory_cgroup cgroup(c.limit);
        if (cgroup.directory.empty())
            GTEST_SKIP() << cgroup.reason;
        run_options options;
        options.input = "0.5\n0.125\n";
        options.cgroup = cgroup.directory;
        expect_refused_at_once(c.count, options, c.text);
    }
}

// On a memory file system the file's pages are charged like the buffers';
// handing back what is written keeps the run within 16 bytes a sample, so
// it fits a limit below buffers and file together and replaces the old file.
TEST_P(MemoryLimitTest, FileInMemoryFitsBesideTheBuffers)
{
    const memory_cgroup cgroup(400 * mebibyte);
    if (cgroup.directory.empty())
        GTEST_SKIP() << cgroup.reason;
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string memory = scratch.path("memory");
    ASSERT_EQ(mkdir(memory.c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=1g"), 0);
    const std::string output = memory + "/out.dat";
    write_file(output, std::string(256 * mebibyte, 'x'));

    run_options options;
    options.input = "0.5\n0.125\n";
    options.cgroup = cgroup.directory;
    const run_result result = run_program(GetParam().path, {"16777216", output}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_PRED_FORMAT2(same_bytes, read_file(output),
                        expected_file(GetParam(), 0.5, 0.125, 16777216));
    unlink(output.c_str());
    umount(memory.c_str());
}

// Whatever huge-page size the kernel gives, even one that cannot serve as
// an alignment (no power of two, or too large for the address space left),
// a run that the ordinary heap can serve is not refused.
TEST_P(MemoryLimitTest, UnusableHugePageSizeFallsBackToTheHeap)
{
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const char* size_file = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
    if (!file_exists(size_file))
        GTEST_SKIP() << size_file << " is missing: the kernel has no transparent huge pages";
    struct huge_case {
        const char* size;
        const char* count;
        unsigned long long address_space_limit;
    };
    // 256 MiB buffers aligned to 256 MiB take 512 MiB of address space each,
    // and the second no longer fits under 900 MiB; on the heap both do.
    const huge_case cases[] = {
        {"3145728\n", "1048576", 0},
        {"268435456\n", "33554432", 900 * mebibyte},
    };
    const std::string fake = scratch.path("hpage_pmd_size");
    for (const huge_case& c : cases) {
        SCOPED_TRACE(c.size);
        write_file(fake, c.size);
        ASSERT_EQ(mount(fake.c_str(), size_file, nullptr, MS_BIND, nullptr), 0);
        const std::string output = scratch.path("out.dat");
        run_options options;
        options.input = "0.5\n0.125\n";
        options.address_space_limit = c.address_space_limit;
        const run_result result = run_program(GetParam().path, {c.count, output}, options);
        umount(size_file);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(output),
                            expected_file(GetParam(), 0.5, 0.125, std::stoull(c.count)));
        unlink(output.c_str());
    }
}

// Swap counts: a count whose buffers fit physical memory and swap together
// but not memory alone is not refused. mkphasor then stops at the zero
// sampling frequency of an empty input, before any page is touched.
TEST(MachineBoundTest, SwapCountsTowardsTheMachine)
{
    struct sysinfo machine;
    ASSERT_EQ(sysinfo(&machine), 0);
    const unsigned long long memory =
        static_cast<unsigned long long>(machine.totalram) * machine.mem_unit;
    const unsigned long long swap =
        static_cast<unsigned long long>(machine.totalswap) * machine.mem_unit;
    if (swap < 32)
        GTEST_SKIP() << "this machine has no swap";
    const unsigned long long samples = memory / 16 + 1;
    if (samples > max_samples)
        GTEST_SKIP() << samples << " samples would be needed, beyond " << max_samples;
    run_options options;
    const run_result result = run_program(mkphasor_program.path,
                                          {std::to_string(samples), "/nonexistent/x.dat"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, message(mkphasor_program, "Sampling frequency must not be zero"));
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
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string output = scratch.path("out.dat");
    const std::vector<std::string> argv = argument_vector(GetParam().path, {"134217728", output});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int nowhere = open("/dev/null", O_WRONLY);
        if (dup2(input[0], 0) < 0 || dup2(nowhere, 1) < 0)
            _exit(127);
        close(input[1]);
        execute(argv);
    }
    close(input[0]);
    // Waits until the child sleeps in its read of standard input.
    std::string wait_channel;
    for (int tries = 0; tries < 100 && wait_channel.find("pipe_read") == std::string::npos;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream(("/proc/" + std::to_string(child) + "/wchan").c_str()) >> wait_channel;
    }
    const std::string resident = status_field(child, "VmRSS");
    kill(child, SIGKILL);
    close(input[1]);
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);

    EXPECT_NE(wait_channel.find("pipe_read"), std::string::npos) << wait_channel;
    ASSERT_NE(resident, "");
    const unsigned long resident_kib = std::stoul(resident);
    EXPECT_LT(resident_kib, 8 * 1024u) << "resident while waiting:" << resident;
    EXPECT_FALSE(file_exists(output));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, MemoryLimitTest,
                         testing::Values(mkphasor_program, mkgate_program), program_test_name);

} // namespace
