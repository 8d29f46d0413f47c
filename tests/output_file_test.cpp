// SPDX-License-Identifier: MIT
// End-to-end runs about where the samples land: holes in regular files,
// every byte for pipes and FIFOs, limits on the file's size and its file
// system, devices as output, and what a refused run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "mount_namespace.hpp"
#include "programs.hpp"
#include "sample_bytes.hpp"
#include "scratch_directory.hpp"
#include "terminal_session.hpp"

namespace {

// The programs write in pieces of this many bytes; a piece of zeros is
// left out of a regular file.
constexpr std::size_t piece_bytes = 256 * 1024;

// What a file system that keeps holes must allocate for these bytes: each
// piece holding a byte other than zero, in whole pages.
unsigned long long allocated_bytes(const std::string& bytes, std::size_t samples)
{
    unsigned long long allocated = 0;
    const std::size_t block_bytes = 8 * samples;
    for (std::size_t block = 0; block < bytes.size(); block += block_bytes)
        for (std::size_t start = block; start < block + block_bytes; start += piece_bytes) {
            const std::size_t length = std::min(piece_bytes, block + block_bytes - start);
            if (bytes.find_first_not_of('\0', start) < start + length)
                allocated += (length + 4095) / 4096 * 4096;
        }
    return allocated;
}

unsigned long long allocated_on_disk(const std::string& path)
{
    struct stat file;
    return stat(path.c_str(), &file) == 0 ? 512ULL * static_cast<unsigned long long>(file.st_blocks)
                                          : ~0ULL;
}

run_result run(const program_under_test& program, const std::vector<std::string>& arguments,
               const std::string& input, run_options options = {})
{
    options.input = input;
    return run_program(program.path, arguments, options);
}

// ---- Regular files and their holes ----

struct output_case {
    const char* what;
    const program_under_test& program;
    const char* input;
    double first;
    double second;
    std::size_t samples;
};

// Times of a whole number of seconds add up exactly, so the edges fall
// where the widths say. 32768 samples fill one piece.
const output_case output_cases[] = {
    {"pulse edge inside a piece, count no multiple of a piece", mkgate_program, "40000.5\n1\n",
     40000.5, 1.0, 3 * 32768 + 100},
    {"pulse edge on a piece boundary", mkgate_program, "32768\n1\n", 32768.0, 1.0, 65536},
    {"pulse ending one sample before the end", mkgate_program, "65535\n1\n", 65535.0, 1.0, 65536},
    {"pulse of width 0: nothing but zeros", mkgate_program, "0\n1\n", 0.0, 1.0, 65536 + 3},
    {"tone of 0 Hz: a real block of +0.0", mkphasor_program, "0\n48000\n", 0.0, 48000.0, 65536 + 7},
    {"tone of -0 Hz: a real block of -0.0", mkphasor_program, "-0\n48000\n", -0.0, 48000.0, 65536},
    {"tone of 1 kHz", mkphasor_program, "1000\n48000\n", 1000.0, 48000.0, 40000},
    // The frequency times the time rounds to 0 below half a second: the
    // first piece is zeros but for its last 8768 values, which are tiny.
    {"tone whose first phases underflow to 0", mkphasor_program, "5e-324\n48000\n", 5e-324, 48000.0,
     32768},
};

// Every run replaces a longer file full of other bytes: no old byte may
// show through a hole. The same run through a pipe gives the file written
// in full.
TEST(OutputFileTest, RegularFileReadsBackAsWrittenInFullWithZerosLeftAsHoles)
{
    const scratch_directory scratch;
    const std::string path = scratch.path("out.dat");
    for (const output_case& c : output_cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = expected_file(c.program, c.first, c.second, c.samples);
        write_file(path, std::string(16 * c.samples + 1000, '\xA5'));
        const run_result to_file = run(c.program, {std::to_string(c.samples), path}, c.input);
        expect_succeeded(c.program, to_file);
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path), expected);
        EXPECT_LE(allocated_on_disk(path), allocated_bytes(expected, c.samples));

        run_options streaming;
        streaming.piped_descriptor = 3;
        const run_result piped =
            run(c.program, {std::to_string(c.samples), "/dev/fd/3"}, c.input, streaming);
        expect_succeeded(c.program, piped);
        EXPECT_PRED_FORMAT2(same_bytes, piped.pipe, expected);
    }
}

// A pulse of 100 samples ends in a hole; setting the file's length is
// writing it, under the same limit.
TEST(OutputFileTest, FileEndingInAHoleIsUnderTheFileSizeLimit)
{
    const scratch_directory scratch;
    const std::string path = scratch.path("out.dat");
    const std::size_t samples = 65536;
    for (const unsigned long long limit : {16ULL * samples, 16ULL * samples - 1}) {
        SCOPED_TRACE(limit);
        run_options options;
        options.file_size_limit = limit;
        const run_result result =
            run(mkgate_program, {std::to_string(samples), path}, "100\n1\n", options);
        if (limit < 16 * samples) {
            expect_refused(mkgate_program, result, "Unable to write file");
            continue;
        }
        expect_succeeded(mkgate_program, result);
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path),
                            expected_file(mkgate_program, 100.0, 1.0, samples));
    }
}

// 2^20 samples are a 16 MiB file, of which a pulse of 100000 samples
// fills four pieces (1 MiB).
TEST(OutputFileTest, SmallFileSystemHoldsThePiecesThatAreNotZero)
{
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const scratch_directory scratch;
    const std::string point = scratch.path("small");
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    const std::size_t samples = 1 << 20;
    for (const char* size : {"size=2m", "size=512k"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(mount("tmpfs", point.c_str(), "tmpfs", 0, size), 0);
        const std::string path = point + "/out.dat";
        const run_result result =
            run(mkgate_program, {std::to_string(samples), path}, "100000\n1\n");
        if (std::string(size) == "size=512k") {
            expect_refused(mkgate_program, result, "Unable to write file");
        } else {
            expect_succeeded(mkgate_program, result);
            const std::string expected = expected_file(mkgate_program, 100000.0, 1.0, samples);
            EXPECT_PRED_FORMAT2(same_bytes, read_file(path), expected);
            EXPECT_EQ(allocated_on_disk(path), allocated_bytes(expected, samples));
        }
        ASSERT_EQ(umount(point.c_str()), 0);
    }
}

// A FAT file system through FUSE keeps no holes and refuses to extend a
// file over one by ftruncate: a new file there gets the zeros written and
// reads back exact.
TEST(OutputFileTest, FileSystemWithoutHolesGetsTheZerosWritten)
{
    const scratch_directory scratch;
    const std::string point = scratch.path("fat");
    std::string reason;
    const fat_mount fat = mount_fat(scratch.path("fat.img"), point, &reason);
    if (fat == fat_unavailable)
        GTEST_SKIP() << reason;
    ASSERT_EQ(fat, fat_mounted);
    const std::size_t samples = 65536;
    // A pulse ends in a hole; a tone of 0 Hz starts with one.
    const struct {
        const program_under_test& program;
        const char* input;
        double first;
        double second;
    } cases[] = {
        {mkgate_program, "1\n1\n", 1.0, 1.0},
        {mkphasor_program, "0\n1\n", 0.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.name);
        const std::string path = point + "/" + c.program.name + ".dat";
        expect_succeeded(c.program, run(c.program, {std::to_string(samples), path}, c.input));
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path),
                            expected_file(c.program, c.first, c.second, samples));
    }
    EXPECT_EQ(umount(point.c_str()), 0);
}

// ---- FIFOs, devices and terminals ----

TEST(OutputFileTest, FifoGetsEveryByte)
{
    const scratch_directory scratch;
    const std::string fifo = scratch.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    const output_case& c = output_cases[0];
    const run_result result = run(c.program, {std::to_string(c.samples), fifo}, c.input);
    // A run that never opened the FIFO would leave the reader waiting.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0)
        close(unblock);
    reader.join();
    expect_succeeded(c.program, result);
    EXPECT_PRED_FORMAT2(same_bytes, received,
                        expected_file(c.program, c.first, c.second, c.samples));
}

// Nothing mixes in /dev/null, so scripts may send both the prompts and the
// samples there; a terminal shows the prompts and is refused like a file.
TEST(OutputFileTest, DeviceIsStandardOutputOnlyWhenATerminal)
{
    for (const char* name : {"/dev/null", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        run_options options;
        options.output_file = "/dev/null";
        const run_result result = run(mkphasor_program, {"16", name}, "1\n48000\n", options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }

    std::string screen;
    int status = 0;
    answer_prompts_on_terminal(mkgate_program.path, {"16", "/dev/stdout"},
                               {mkgate_program.first_prompt, mkgate_program.second_prompt},
                               {"0.5\n", "0.125\n"}, true, &screen, &status);
    EXPECT_EQ(status, 1);
    // The terminal ends the line with a carriage return and a line feed.
    EXPECT_NE(screen.find("mkgate: Output file is standard output\r\n"), std::string::npos)
        << "the terminal showed " << screen.size() << " bytes";
}

// Samples on a terminal are noise: any terminal named as the file is
// refused, and the terminal shows the prompts, when it has them, and the
// one message, no sample.
TEST(OutputFileTest, TerminalNamedAsTheFileIsRefused)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the shell runs the program without the emulator";
    const scratch_directory scratch;
    const std::string terminal = controlling_terminal_name(scratch.directory);
    for (const program_under_test* program : {&mkphasor_program, &mkgate_program}) {
        SCOPED_TRACE(program->name);
        const std::string refusal = std::string(program->name) + ": Output file is a terminal\r\n";
        std::string screen;
        int status = 0;
        EXPECT_TRUE(answer_prompts_on_terminal(program->path, {"4", terminal},
                                               {program->first_prompt, program->second_prompt},
                                               {"1\n", "4\n"}, true, &screen, &status));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(screen, prompts(*program) + refusal);

        const std::string prompts_file = scratch.path("prompts");
        screen.clear();
        answer_prompts_on_terminal("/bin/bash",
                                   {"-c",
                                    "'" + program->path + "' 4 '" + terminal + "' <<<'1 4' >'"
                                        + prompts_file + "'"},
                                   {}, {}, false, &screen, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(screen, refusal);
        EXPECT_EQ(read_file(prompts_file), prompts(*program));
    }
}

// ---- Refused runs, and the buffers' memory ----

// With standard input closed and no descriptor to spare, the file opened
// on descriptor 0 cannot move above the standard ones: the run is refused,
// a file it has just created goes again, and a file that was there stays.
TEST(OutputFileTest, FileThatCannotLeaveTheStandardDescriptorsIsRefused)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "an emulator needs descriptors of its own";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's run-time spins without descriptors of its own";
#endif
    const scratch_directory scratch;
    const std::string path = scratch.path("out.dat");
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existing file" : "new file");
        if (existed)
            write_file(path, "keep me");
        run_options options;
        options.close_input = true;
        options.descriptor_limit = 3;
        const run_result result = run(mkgate_program, {"16", path}, "", options);
        expect_refused(mkgate_program, result, "Unable to create write file");
        if (existed)
            EXPECT_EQ(read_file(path), "keep me");
        else
            EXPECT_FALSE(file_exists(path));
    }
}

// Told to keep large blocks on its own heap and to fill what it hands out
// and takes back with a pattern, the C library would give every page of
// the buffers memory, even the zeros that are only ever read. The run
// without those settings is the yardstick: a child's peak counts what it
// shared with the test before it started the program.
TEST(OutputFileTest, BuffersTakeNoMemoryWhateverTheHeapIsTold)
{
    const scratch_directory scratch;
    const std::vector<std::string> arguments = {std::to_string(1 << 22), // 32 MiB a buffer
                                                scratch.path("out.dat")};
    const run_result plain = run(mkgate_program, arguments, "0\n1\n");
    setenv("MALLOC_MMAP_THRESHOLD_", "33554432", 1);
    setenv("MALLOC_PERTURB_", "165", 1);
    const run_result told = run(mkgate_program, arguments, "0\n1\n");
    unsetenv("MALLOC_MMAP_THRESHOLD_");
    unsetenv("MALLOC_PERTURB_");
    expect_succeeded(mkgate_program, plain);
    expect_succeeded(mkgate_program, told);
    EXPECT_LT(told.peak_kib, plain.peak_kib + 16 * 1024);
}

} // namespace
