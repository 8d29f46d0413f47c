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
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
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

std::string status_field(pid_t process, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return line.substr(field.size() + 1);
    return "";
}

// While a large run waits for its answers it holds no more than the
// program itself: the buffers are mapped in only once the fill runs.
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
