// SPDX-License-Identifier: MIT
// Runs that ask for more memory than they can have: under an address-space
// limit set in the child before it starts, so that obtaining the buffers
// fails for real, and beyond what the machine holds at all.
#include "common/memory_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "memory_cgroup.hpp"
#include "mount_namespace.hpp"
#include "programs.hpp"
#include "sample_bytes.hpp"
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

class MemoryLimitEndToEndTest : public testing::TestWithParam<program_under_test> {
public:
    // Refused before any prompt, with both the new and the existing file
    // (in directory, or else the scratch directory) left as they were.
    void expect_refused_at_once(const std::string& count, const run_options& options,
                                const char* text, const std::string& directory = "") const
    {
        const std::string top = directory.empty() ? scratch.directory : directory;
        const std::string output = top + "/out.dat";
        const std::string kept = top + "/kept.dat";
        write_file(kept, "keep me");
        for (const std::string& path : {output, kept}) {
            const run_result result = run_program(GetParam().path, {count, path}, options);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, message(GetParam(), text));
        }
        EXPECT_FALSE(file_exists(output));
        const std::string kept_now = read_file(kept);
        EXPECT_TRUE(kept_now == "keep me")
            << "the old file now holds " << kept_now.size() << " bytes";
        unlink(output.c_str());
        unlink(kept.c_str());
    }

    scratch_directory scratch;
};

TEST_P(MemoryLimitEndToEndTest, BuffersThatDoNotFitAreReported)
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
TEST_P(MemoryLimitEndToEndTest, RunsThatFitStillSucceed)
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
// anything is obtained, not left to the kernel's out-of-memory killer: for
// the imaginary half, 16 bytes a sample, when the one buffer that does fit
// is only reserved, never touched, and for the real half, 8 bytes a
// sample, when that alone is too much. A machine whose memory a count
// cannot reach skips.
void expect_counts_beyond_the_machine_refused(const MemoryLimitEndToEndTest& test,
                                              unsigned long long bytes_per_sample, const char* text)
{
    const unsigned long long memory = machine_memory().ram + machine_memory().swap;
    ASSERT_NE(memory, 0u);
    const unsigned long long samples = memory / bytes_per_sample + 1;
    if (samples > max_samples)
        GTEST_SKIP() << "this machine's memory and swap are too large: the case needs " << samples
                     << " samples, beyond " << max_samples;
    run_options options;
    options.input = "0.5\n0.125\n";
    test.expect_refused_at_once(std::to_string(samples), options, text);
}

TEST_P(MemoryLimitEndToEndTest, CountsBeyondTheMachineAreRefusedForTheImaginaryHalf)
{
    expect_counts_beyond_the_machine_refused(*this, 16, "Out of memory getting imag space");
}

TEST_P(MemoryLimitEndToEndTest, CountsBeyondTheMachineAreRefusedForTheRealHalf)
{
    expect_counts_beyond_the_machine_refused(*this, 8, "Out of memory getting real space");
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
TEST_P(MemoryLimitEndToEndTest, CgroupLimitIsSeen)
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
TEST_P(MemoryLimitEndToEndTest, CgroupIsFoundThroughALaterMount)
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

// Compares the file with the program's reference for the answers a piece
// of 2^20 samples at a time, so that neither side is held whole as bytes;
// a difference is shown from the byte where its piece starts.
void expect_reference_file(const std::string& path, const program_under_test& program,
                           const program_answers& given, std::size_t samples)
{
    std::vector<double> real;
    std::vector<double> imag;
    program.reference(given.first, given.second, samples, &real, &imag);
    std::ifstream file(path, std::ios::binary);
    const std::size_t piece = std::size_t{1} << 20;
    std::size_t offset = 0;
    for (const std::vector<double>* block : {&real, &imag})
        for (std::size_t k = 0; k < samples; k += piece) {
            const auto start = block->begin() + static_cast<std::ptrdiff_t>(k);
            const std::string expected = sample_file_bytes(
                {start, start + static_cast<std::ptrdiff_t>(std::min(piece, samples - k))}, {});
            std::string actual(expected.size(), '\0');
            file.read(&actual[0], static_cast<std::streamsize>(actual.size()));
            actual.resize(static_cast<std::size_t>(file.gcount()));
            const testing::AssertionResult same =
                same_bytes("the file", "the reference", actual, expected);
            if (!same) {
                ADD_FAILURE() << "in the piece from byte " << offset << ": " << same.message();
                return;
            }
            offset += expected.size();
        }
    EXPECT_EQ(file.peek(), EOF) << "the file goes on past " << offset << " bytes";
}

// A tmpfs of the test's own, in a private mount namespace.
struct memory_file_system {
    explicit memory_file_system(const scratch_directory& scratch)
        : top(scratch.path("memory"))
    {
        made = private_mount_namespace().made && mkdir(top.c_str(), 0755) == 0
            && mount("tmpfs", top.c_str(), "tmpfs", 0, "size=2g") == 0;
    }
    ~memory_file_system()
    {
        if (made)
            umount(top.c_str());
    }
    std::string top;
    bool made = false;
};

// Memory that the cgroup holds beside the run, made by a child process
// that joined it: a tmpfs file the child wrote and left behind, or the
// child itself holding anonymous memory until the object goes.
struct held_memory {
    held_memory(const memory_cgroup& cgroup, unsigned long long bytes, const std::string& file)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        child = fork();
        if (child == 0) {
            std::vector<char> memory;
            if (!cgroup.join())
                _exit(1);
            if (!file.empty()) {
                write_file(file, std::string(bytes, 'f'));
                _exit(0);
            }
            memory.assign(bytes, 'm');
            if (write(ready[1], "r", 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        held = file.empty() ? read(ready[0], &byte, 1) == 1 : wait_for_child() == 0;
        close(ready[0]);
    }
    ~held_memory()
    {
        if (child > 0) {
            kill(child, SIGKILL);
            wait_for_child();
        }
    }
    int wait_for_child()
    {
        int status = 0;
        const pid_t waited = waitpid(child, &status, 0);
        child = -1;
        return waited < 0 ? -1 : exit_status(status);
    }
    pid_t child = -1;
    bool held = false;
};

// Runs the program in the cgroup at a rising limit from from_limit on,
// in steps of 64 KiB, until it is not refused; its result, and the limit
// in *limit.
run_result run_at_least_limit_let_through(const program_under_test& program,
                                          const memory_cgroup& cgroup,
                                          unsigned long long from_limit,
                                          const std::vector<std::string>& arguments,
                                          const run_options& options, unsigned long long* limit)
{
    for (*limit = from_limit;; *limit += 64 * 1024) {
        if (!cgroup.set_limit(*limit))
            return {-1, "", "cannot set the limit", "", 0};
        const run_result result = run_program(program.path, arguments, options);
        if (result.err.find("Out of memory getting") == std::string::npos)
            return result;
    }
}

// On a memory file system the file's pages are charged like the buffers';
// handing back what is written keeps the run within 16 bytes a sample and
// what it needs beside them. The same holds beside memory the cgroup
// already holds, a tmpfs file of an earlier step or a second process:
// just above that and the buffers, where the kernel would end the run,
// it is refused at once; at the least limit the program lets through the
// run succeeds and replaces the old file.
TEST_P(MemoryLimitEndToEndTest, FileInMemoryFitsBesideTheBuffers)
{
    const unsigned long long samples = 16777216;
    const memory_file_system memory(scratch);
    if (!memory.made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string output = memory.top + "/out.dat";
    const program_answers& given = GetParam().answers_writing_every_page;
    const struct {
        const char* what;
        unsigned long long bytes;
        bool in_a_file;
    } cases[] = {
        {"nothing beside", 0, false},
        {"a tmpfs file of 64 MiB beside", 64 * mebibyte, true},
        {"a process of 64 MiB beside", 64 * mebibyte, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const memory_cgroup cgroup(no_memory_limit / 2);
        if (cgroup.directory.empty())
            GTEST_SKIP() << cgroup.reason;
        const std::string file = c.in_a_file ? memory.top + "/earlier.dat" : "";
        const held_memory beside(cgroup, c.bytes, file);
        ASSERT_TRUE(c.bytes == 0 || beside.held);
        run_options options;
        options.input = given.text;
        options.cgroup = cgroup.directory;
        ASSERT_TRUE(cgroup.set_limit(16 * samples + c.bytes + mebibyte));
        expect_refused_at_once(std::to_string(samples), options, "Out of memory getting imag space",
                               memory.top);

        write_file(output, "old samples");
        unsigned long long limit = 0;
        const run_result result =
            run_at_least_limit_let_through(GetParam(), cgroup, 16 * samples + c.bytes + mebibyte,
                                           {std::to_string(samples), output}, options, &limit);
        SCOPED_TRACE("at the least limit let through, 16 bytes a sample and "
                     + std::to_string((limit - 16 * samples - c.bytes) / 1024) + " KiB");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        ASSERT_EQ(std::filesystem::file_size(output), 16 * samples);
        expect_reference_file(output, GetParam(), given, samples);
        unlink(output.c_str());
        if (!file.empty())
            unlink(file.c_str());
    }
}

// A cgroup namespace shows the process at its own root; a mount of the
// hierarchy made outside it lies above that, and shows no limit of the
// run's. Without a mount of the namespace's own the limit is unknown and
// a large run is refused at once; with one the limit is read as anywhere.
TEST_P(MemoryLimitEndToEndTest, CgroupNamespaceNeedsAMountOfItsOwn)
{
    const struct {
        bool own_mount;
        unsigned long long limit;
        const char* count;
        const char* text; // nullptr: the run succeeds
    } cases[] = {
        {false, 400 * mebibyte, "67108864", "Out of memory getting real space"},
        {false, 1024 * mebibyte, "16777216", "Out of memory getting real space"},
        {true, 400 * mebibyte, "67108864", "Out of memory getting real space"},
        {true, 1024 * mebibyte, "16777216", nullptr},
    };
    const std::string own_mount = scratch.path("cgroup");
    ASSERT_EQ(mkdir(own_mount.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.own_mount ? "own mount, " : "no mount, ") + c.count);
        const memory_cgroup cgroup(c.limit);
        if (cgroup.directory.empty())
            GTEST_SKIP() << cgroup.reason;
        // Beside the hierarchy's mount from outside, which stays listed.
        const std::string type = cgroup.mount_type();
        const std::string mount_command = "mount -t " + type
            + (type == "cgroup" ? " -o memory " : " ") + type + " " + own_mount + " && ";
        const std::string output = scratch.path("out.dat");
        run_options options;
        options.input = "0.5\n0.125\n";
        options.cgroup = cgroup.directory;
        const run_result result = run_program("unshare",
                                              {c.own_mount ? "-Cm" : "-C", "sh", "-c",
                                               (c.own_mount ? mount_command : "") + "exec \"$@\"",
                                               "sh", GetParam().path, c.count, output},
                                              options);
        if (result.status != 0 && result.err.find("unshare:") != std::string::npos)
            GTEST_SKIP() << "no cgroup namespace here: " << result.err;
        if (c.text != nullptr) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, message(GetParam(), c.text));
            EXPECT_FALSE(file_exists(output));
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(std::filesystem::file_size(output), 16 * std::stoull(c.count));
        }
        unlink(output.c_str());
    }
}

// mkgate's zeros take no memory: a pulse of a few samples in a large run
// holds about the program's own pages, where stored zeros would hold all
// 16 bytes a sample.
TEST(MemoryEndToEndTest, GateZerosTakeNoMemory)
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
// that is never "no limit". A unit test, kept here with the runs under an
// address-space limit because it sets one on this process, which the
// sanitizer runs cannot start under. Here the address space ends 2 MiB above what
// the test holds: a limit file of 12 MiB and a mount point of 32 MiB no
// longer fit.
TEST(MemoryBoundUnitTest, MemoryRunningOutLeavesTheLimitUnknown)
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
    const auto bound = [&] {
        return memory_bound_of(1u << 20, no_memory_limit, 0, 1, cgroup_path.c_str(),
                               mount_table_path.c_str());
    };
    ASSERT_EQ(bound(), 1000u);

    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old_limit), 0);
    struct rlimit tight = old_limit;
    tight.rlim_cur = address_space_in_use() + 2 * mebibyte;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const unsigned long long limit = bound();
    cgroup_search search = {long_mount_table.c_str(), 0, false, false};
    char* directory = next_controller_directory(cgroup_v2, "memory", "0::/a\n", &search);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old_limit), 0);

    EXPECT_EQ(limit, 0u);
    EXPECT_EQ(directory, nullptr);
    EXPECT_TRUE(search.unknown);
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
// program itself: the buffers take memory only as the fill writes them,
// and no page tables either (mapping mkgate's zeros would take 1/512 of
// the buffers, 2 MiB here).
TEST_P(MemoryLimitEndToEndTest, WaitingRunHoldsNoBuffers)
{
    const std::string output = scratch.path("out.dat");
    run_options options;
    options.input_held_open = true;
    started_program started = start_program(GetParam().path, {"134217728", output}, options);
    ASSERT_TRUE(wait_until_sleeping_in(started.pid, "pipe_read"));
    const std::string resident = status_field(started.pid, "VmRSS");
    const std::string page_tables = status_field(started.pid, "VmPTE");
    ASSERT_NE(resident, "");
    const unsigned long resident_kib = std::stoul(resident);
    EXPECT_LT(resident_kib, 8 * 1024u) << "resident while waiting:" << resident;
    ASSERT_NE(page_tables, "");
    EXPECT_LT(std::stoul(page_tables), 512u) << "page tables while waiting:" << page_tables;
    EXPECT_FALSE(file_exists(output));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, MemoryLimitEndToEndTest,
                         testing::Values(mkphasor_program, mkgate_program), program_test_name);

} // namespace
