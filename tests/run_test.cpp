// SPDX-License-Identifier: MIT
// End-to-end runs of the built programs: exit status, exact standard
// output and error, and the output file (absent, unchanged or exact bytes).
// The tests stand under headings, in this order: the command line; the
// output file; writes that fail; samples streamed through a pipe; the
// answers, the prompts and the standard descriptors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "mount_namespace.hpp"
#include "programs.hpp"
#include "sample_bytes.hpp"
#include "scratch_directory.hpp"
#include "terminal_session.hpp"

namespace {

// Which standard descriptors a run starts without.
struct closed_descriptors {
    bool input;
    bool output;
    bool error;
};

void close_descriptors(const closed_descriptors& closed, run_options* options)
{
    options->close_input = closed.input;
    options->close_output = closed.output;
    options->close_error = closed.error;
}

std::string closed_names(const closed_descriptors& closed)
{
    if (!closed.input && !closed.output && !closed.error)
        return "none closed";
    return std::string("closed:") + (closed.input ? " input" : "")
        + (closed.output ? " output" : "") + (closed.error ? " error" : "");
}

class RunTest : public testing::TestWithParam<program_under_test> {
protected:
    std::string path(const char* name) const { return scratch.path(name); }

    run_result run(const std::vector<std::string>& arguments, const std::string& input,
                   run_options options = {}) const
    {
        options.input = input;
        return run_program(GetParam().path, arguments, options);
    }

    // Answers that give a valid signal for either program.
    static const char* valid_answers() { return "0.5\n0.125\n"; }

    std::string expected_bytes(std::size_t samples) const
    {
        return expected_file(GetParam(), 0.5, 0.125, samples);
    }

    scratch_directory scratch;
};

// ---- The command line ----

// Arguments that can make no run are refused before any question is asked
// and before the file is created.
TEST_P(RunTest, UnusableArgumentsAreRefusedAtOnce)
{
    struct refused_case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string output = path("out.dat");
    const std::string usage_lines = usage(GetParam());
    const std::string out_of_range = message(GetParam(), "Sample count out of range");
    const refused_case cases[] = {
        {{}, usage_lines},
        {{"16"}, usage_lines},
        {{"16", output, "extra"}, usage_lines},
        {{"2147483648", output}, out_of_range},
        {{"-2147483648", output}, out_of_range},
        {{"4294967312", output}, out_of_range},
        {{"123456789012345678901234567890", output}, out_of_range},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const run_result result = run(c.arguments, valid_answers());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(file_exists(output));
    }
}

// The count is read leniently: blanks and a sign before the digits, and
// anything after them, are passed over, and no digits at all are a count
// of 0. A half of more than 32768 samples takes more than one write piece,
// and buffers of 131072 samples (1 MiB) and more are mapped from the
// kernel rather than taken from the heap; the bytes must not change across
// either boundary.
TEST_P(RunTest, SampleCountIsScannedLeniently)
{
    struct count_case {
        const char* argument;
        std::size_t samples;
    };
    const count_case cases[] = {{"0", 0},
                                {"abc", 0},
                                {"", 0},
                                {"16", 16},
                                {"-16", 16},
                                {" \t+16", 16},
                                {"16abc", 16},
                                {"100", 100},
                                {"8192", 8192},
                                {"32768", 32768},
                                {"32769", 32769},
                                {"65536", 65536},
                                {"131071", 131071},
                                {"131072", 131072},
                                {"131073", 131073},
                                {"262143", 262143},
                                {"262144", 262144},
                                {"262145", 262145},
                                {"1000000", 1000000}};
    for (const count_case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.argument + "\"");
        const run_result result = run({c.argument, path("out.dat")}, valid_answers());
        expect_succeeded(GetParam(), result);
        EXPECT_PRED_FORMAT2(file_holds, path("out.dat"), expected_bytes(c.samples));
    }
}

// ---- The output file: replaced, created, or refused and kept ----

TEST_P(RunTest, ExistingFileIsReplacedEntirely)
{
    ASSERT_TRUE(write_file(path("out.dat"), std::string(10000, 'x')));
    expect_succeeded(GetParam(), run({"4", path("out.dat")}, valid_answers()));
    EXPECT_PRED_FORMAT2(file_holds, path("out.dat"), expected_bytes(4));
}

// A missing directory, a directory as the file, and a directory without
// write permission, tried as an unprivileged user because root may write
// anywhere.
TEST_P(RunTest, UncreatableFileIsReportedAfterBothAnswers)
{
    const std::string unwritable[] = {path("missing/out.dat"), scratch.directory};
    for (const std::string& output : unwritable) {
        SCOPED_TRACE(output);
        expect_refused(GetParam(), run({"16", output}, valid_answers()),
                       "Unable to create write file");
    }
    EXPECT_FALSE(file_exists(path("missing")));

    run_options options;
    std::string program = GetParam().path;
    if (geteuid() == 0) {
        options.user = unprivileged_user();
        if (options.user == 0)
            GTEST_SKIP() << "running as root with no user \"nobody\" to drop to";
        // A copy that the user can reach, wherever the build directory is.
        ASSERT_EQ(chmod(scratch.directory.c_str(), 0755), 0);
        program = path("program");
        std::filesystem::copy_file(GetParam().path, program);
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }
    const std::string locked = path("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    options.input = valid_answers();
    expect_refused(GetParam(), run_program(program, {"16", locked + "/out.dat"}, options),
                   "Unable to create write file");
    EXPECT_FALSE(file_exists(locked + "/out.dat"));
}

// Standard output as the file would mix the prompts into the data, so the
// run is refused before the file is touched, however the path reaches it.
// With standard error closed the file must not take its place either, or
// the message would land in the very file the refusal keeps.
TEST_P(RunTest, StandardOutputAsFileIsRefused)
{
    const std::string target = path("target.dat");
    ASSERT_EQ(symlink(target.c_str(), path("symbolic").c_str()), 0);
    const std::string names[] = {"/dev/stdout", "/proc/self/fd/1", target, path("symbolic"),
                                 path("hard")};
    for (const bool error_closed : {false, true}) {
        const std::string refusal =
            error_closed ? "" : message(GetParam(), "Output file is standard output");
        for (const std::string& name : names) {
            SCOPED_TRACE(name + (error_closed ? ", standard error closed" : ""));
            ASSERT_TRUE(write_file(target, "keep me"));
            unlink(path("hard").c_str());
            ASSERT_EQ(link(target.c_str(), path("hard").c_str()), 0);
            run_options options;
            options.output_file = target; // as with >> target.dat
            options.close_error = error_closed;
            const run_result result = run({"16", name}, valid_answers(), options);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, refusal);
            EXPECT_PRED_FORMAT2(file_holds, target, "keep me" + prompts(GetParam()));
        }

        SCOPED_TRACE(error_closed ? "on a pipe, standard error closed" : "on a pipe");
        run_options on_pipe;
        on_pipe.piped_descriptor = 1;
        on_pipe.close_error = error_closed;
        const run_result piped = run({"16", "/dev/stdout"}, valid_answers(), on_pipe);
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, refusal);
        EXPECT_PRED_FORMAT2(same_bytes, piped.pipe, prompts(GetParam()));
    }
}

// A file that cannot be emptied is refused and left as it was, whichever
// standard descriptor is closed: the prompts flushed and the message
// written at the end must not reach it through a descriptor it took. The
// same file unsealed is replaced, so the refusal is the emptying's.
TEST_P(RunTest, FileThatCannotBeEmptiedIsRefusedAndKept)
{
    const std::string kept(1000, 'k');
    int memory_files[2];
    for (int& memory_file : memory_files) {
        memory_file = static_cast<int>(memfd_create("kept", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (memory_file < 0 && errno == ENOSYS)
            GTEST_SKIP() << "this kernel has no memfd_create";
        ASSERT_GE(memory_file, 0);
        ASSERT_EQ(write(memory_file, kept.data(), kept.size()), static_cast<ssize_t>(kept.size()));
    }
    const auto path_of = [](int descriptor) {
        return "/proc/self/fd/" + std::to_string(descriptor);
    };

    run_options unsealed;
    unsealed.third_descriptor = memory_files[0];
    expect_succeeded(GetParam(), run({"16", "/dev/fd/3"}, valid_answers(), unsealed));
    EXPECT_PRED_FORMAT2(file_holds, path_of(memory_files[0]), expected_bytes(16));

    const int sealed = memory_files[1];
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    const closed_descriptors closings[] = {{false, false, false},
                                           {false, true, false},
                                           {false, false, true}};
    for (const closed_descriptors& closed : closings) {
        SCOPED_TRACE(closed_names(closed));
        run_options options;
        options.third_descriptor = sealed;
        close_descriptors(closed, &options);
        const run_result result = run({"16", "/dev/fd/3"}, valid_answers(), options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, closed.output ? "" : prompts(GetParam()));
        EXPECT_EQ(result.err,
                  closed.error ? "" : message(GetParam(), "Unable to create write file"));
        EXPECT_PRED_FORMAT2(file_holds, path_of(sealed), kept);
    }
    for (const int memory_file : memory_files)
        close(memory_file);
}

// A new file gets 0666 less the umask, as any file a shell redirection
// makes.
TEST_P(RunTest, NewFileModeFollowsTheUmask)
{
    const mode_t modes[][2] = {{022, 0644}, {0, 0666}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mode[0]);
        const std::string output = scratch.path("new" + std::to_string(mode[0]) + ".dat");
        const mode_t saved = umask(mode[0]);
        const run_result result = run({"16", output}, valid_answers());
        umask(saved);
        expect_succeeded(GetParam(), result);
        struct stat status;
        ASSERT_EQ(stat(output.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode[1]) << std::oct << status.st_mode;
    }
}

// Two files are one only on the same file system: the first files of two
// fresh tmpfs mounts share an inode number, and a run with standard output
// on one and the output file on the other must go through.
TEST_P(RunTest, SameInodeOnAnotherFileSystemIsNoStandardOutput)
{
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string first = path("first");
    const std::string second = path("second");
    for (const std::string& point : {first, second}) {
        ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
        ASSERT_EQ(mount("tmpfs", point.c_str(), "tmpfs", 0, "size=16m"), 0);
    }
    ASSERT_TRUE(write_file(first + "/prompts.txt", ""));
    ASSERT_TRUE(write_file(second + "/out.dat", ""));
    struct stat output;
    struct stat file;
    ASSERT_EQ(stat((first + "/prompts.txt").c_str(), &output), 0);
    ASSERT_EQ(stat((second + "/out.dat").c_str(), &file), 0);
    if (output.st_ino != file.st_ino)
        GTEST_SKIP() << "this kernel numbers the files of fresh tmpfs mounts apart";

    run_options options;
    options.output_file = first + "/prompts.txt";
    const run_result result = run({"16", second + "/out.dat"}, valid_answers(), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_PRED_FORMAT2(file_holds, first + "/prompts.txt", prompts(GetParam()) + "\n");
    EXPECT_PRED_FORMAT2(file_holds, second + "/out.dat", expected_bytes(16));
    umount(first.c_str());
    umount(second.c_str());
}

// ---- Writes that fail ----

// A full device fails at a different write by size: a small file in its
// only write, a large one in the first of many. A count of 0 writes nothing
// and succeeds.
TEST_P(RunTest, FullDiskIsReportedNotHidden)
{
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing here";
    const char* counts[] = {"1", "16", "300", "400", "1000", "100000"};
    for (const char* count : counts) {
        SCOPED_TRACE(count);
        expect_refused(GetParam(), run({count, "/dev/full"}, valid_answers()),
                       "Unable to write file");
    }
    expect_succeeded(GetParam(), run({"0", "/dev/full"}, valid_answers()));
}

// Under a file-size limit the write that crosses it fails and is reported;
// a file that fits the limit exactly is written whole.
TEST_P(RunTest, FileSizeLimitIsReportedNotFatal)
{
    struct limit_case {
        unsigned long long limit;
        const char* count;
        std::size_t samples; // 0 when the write must fail
    };
    // 4096 bytes, not less: a coverage build's own counter files must fit
    // under the limit too, or it reports their failed writes.
    const limit_case cases[] = {
        {4096, "257", 0},          {4096, "256", 256},    {4096, "100000", 0},
        {1048576, "65536", 65536}, {1048576, "65537", 0},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " samples under " << c.limit << " bytes");
        run_options options;
        options.file_size_limit = c.limit;
        const run_result result = run({c.count, path("out.dat")}, valid_answers(), options);
        if (c.samples == 0) {
            expect_refused(GetParam(), result, "Unable to write file");
            continue;
        }
        expect_succeeded(GetParam(), result);
        EXPECT_PRED_FORMAT2(file_holds, path("out.dat"), expected_bytes(c.samples));
    }
}

// ---- Samples streamed through a pipe ----

// The samples can still be streamed through another descriptor, also with
// standard output closed: the reader gets the samples alone.
TEST_P(RunTest, SamplesStreamThroughAnotherDescriptor)
{
    for (const bool output_closed : {false, true}) {
        SCOPED_TRACE(output_closed ? "standard output closed" : "standard output open");
        run_options options;
        options.piped_descriptor = 3;
        options.close_output = output_closed;
        const run_result result = run({"1024", "/dev/fd/3"}, valid_answers(), options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, output_closed ? "" : prompts(GetParam()) + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, result.pipe, expected_bytes(1024));
    }
}

// A stop and a continue (Ctrl-Z, fg) while the run waits on a full pipe
// cut its write short; the rest must follow, not the same bytes again.
TEST_P(RunTest, StoppedAndContinuedStreamKeepsItsBytes)
{
    run_options options;
    options.input = valid_answers();
    options.piped_descriptor = 3;
    started_program started = start_program(GetParam().path, {"65536", "/dev/fd/3"}, options);
    std::string samples;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(wait_until_sleeping_in(started.pid, "pipe_write"));
        ASSERT_EQ(kill(started.pid, SIGSTOP), 0);
        int wait_status = 0;
        ASSERT_EQ(waitpid(started.pid, &wait_status, WUNTRACED), started.pid);
        EXPECT_TRUE(WIFSTOPPED(wait_status));
        ASSERT_EQ(kill(started.pid, SIGCONT), 0);
        // Less than a pipe holds, so that the run waits on it again.
        char chunk[40000];
        for (std::size_t got = 0; got < sizeof chunk;) {
            const ssize_t piece = read(started.pipe, chunk + got, sizeof chunk - got);
            ASSERT_GT(piece, 0);
            got += static_cast<std::size_t>(piece);
        }
        samples.append(chunk, sizeof chunk);
    }
    const run_result result = finish_program(&started);
    expect_succeeded(GetParam(), result);
    EXPECT_PRED_FORMAT2(same_bytes, samples + result.pipe, expected_bytes(65536));
}

// A reader that is gone ends the run as it ends any filter: by SIGPIPE,
// without a message.
TEST_P(RunTest, ReaderGoneEndsTheRunBySigpipe)
{
    run_options options;
    options.piped_descriptor = 3;
    options.pipe_unread = true;
    const run_result result = run({"1024", "/dev/fd/3"}, valid_answers(), options);
    EXPECT_EQ(result.status, 128 + SIGPIPE);
    EXPECT_EQ(result.err, "");
}

// ---- The answers, the prompts and the standard descriptors ----

// Without numbers, or with standard input closed, both parameters are 0.0,
// and each program ends as its data says.
TEST_P(RunTest, AnswersThatAreNotNumbersLeaveZero)
{
    const run_ending& ending = GetParam().ending_of_zero_answers;
    const std::string file = ending.status == 0 ? expected_file(GetParam(), 0, 0, 8) : "keep me";
    const char* inputs[] = {"", "abc\n1\n", ".\n.\n", "inf\nnan\n", "   \n\n", nullptr};
    for (const char* input : inputs) {
        SCOPED_TRACE(input == nullptr ? "standard input closed"
                                      : std::string("input \"") + input + "\"");
        ASSERT_TRUE(write_file(path("out.dat"), "keep me"));
        run_options options;
        options.close_input = input == nullptr;
        const run_result result =
            run({"8", path("out.dat")}, input == nullptr ? "" : input, options);
        expect_ending(GetParam(), result, ending);
        EXPECT_PRED_FORMAT2(file_holds, path("out.dat"), file);
    }
}

// A closed standard descriptor acts as one on /dev/null: the output file
// never takes its place, so neither prompts nor messages reach the file.
// With standard input closed both answers are 0.
TEST_P(RunTest, ClosedStandardDescriptorsActAsNull)
{
    for (unsigned bits = 1; bits < 8; ++bits) {
        const closed_descriptors closed = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        SCOPED_TRACE(closed_names(closed));
        run_options options;
        close_descriptors(closed, &options);
        ASSERT_TRUE(write_file(path("out.dat"), std::string(300, 'x')));
        const run_result result = run({"16", path("out.dat")}, valid_answers(), options);

        const run_ending& ending =
            closed.input ? GetParam().ending_of_zero_answers : written_ending;
        EXPECT_EQ(result.status, ending.status);
        EXPECT_EQ(result.out, closed.output ? "" : prompts(GetParam()) + ending.after_prompts);
        EXPECT_EQ(result.err, closed.error ? "" : shown_message(GetParam(), ending));
        const std::string written =
            closed.input ? expected_file(GetParam(), 0, 0, 16) : expected_bytes(16);
        EXPECT_PRED_FORMAT2(file_holds, path("out.dat"),
                            ending.status == 0 ? written : std::string(300, 'x'));
    }
}

// Off a terminal the prompts stay buffered until the process ends, so on a
// shared stream a message written meanwhile comes before them.
TEST_P(RunTest, PromptsAreBufferedOffTerminal)
{
    run_options options;
    options.error_into_output = true;
    const run_result result = run({"16", path("missing/out.dat")}, valid_answers(), options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, message(GetParam(), "Unable to create write file") + prompts(GetParam()));
}

// On a terminal each prompt shows before the program waits for its answer,
// also when the answers come through a pipe and only the output is the
// terminal.
TEST_P(RunTest, PromptsShowOnTerminalBeforeReading)
{
    for (const bool input_on_pipe : {false, true}) {
        SCOPED_TRACE(input_on_pipe ? "input on a pipe" : "input on the terminal");
        std::string screen;
        int status = -1;
        const bool shown =
            answer_prompts_on_terminal(GetParam().path, {"16", path("out.dat")},
                                       {GetParam().first_prompt, GetParam().second_prompt},
                                       {"0.5\n", "0.125\n"}, input_on_pipe, &screen, &status);
        EXPECT_TRUE(shown) << "terminal showed: " << screen;
        EXPECT_EQ(status, 0);
        EXPECT_PRED_FORMAT2(file_holds, path("out.dat"), expected_bytes(16));
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RunTest, testing::Values(mkphasor_program, mkgate_program),
                         program_test_name);

// Each answer is read as the exact double of its text, and the file holds
// exactly what a plain loop makes of the two.
struct answer_case {
    const program_under_test* program;
    const char* input;
    double first;
    double second;
};

const answer_case answer_cases[] = {
    {&mkphasor_program, "50\n1000\n", 50.0, 1000.0},
    {&mkphasor_program, "  1\n\n\t4  ", 1.0, 4.0},
    {&mkphasor_program, "440 48000", 440.0, 48000.0},
    {&mkphasor_program, "-3.25e2\n+4.41E4\n", -325.0, 44100.0},
    {&mkphasor_program, "50\n1e3", 50.0, 1000.0}, // input ends right after the number
    {&mkphasor_program, "50\n1000e", 50.0, 1000.0},
    {&mkgate_program, "0.5\n0.125\n", 0.5, 0.125},
    {&mkgate_program, "0.3\n0.1\n", 0.3, 0.1},
    {&mkgate_program, "1\n0.1\n", 1.0, 0.1},
    {&mkgate_program, "-1\n0.125\n", -1.0, 0.125},
    {&mkgate_program, "0.5\n0\n", 0.5, 0.0},
    {&mkgate_program, "0.5\n-0.125\n", 0.5, -0.125},
    {&mkgate_program, "1e999\n1\n", HUGE_VAL, 1.0},
    {&mkgate_program, "2\n", 2.0, 0.0},
    {&mkgate_program, "0.5\n0.12", 0.5, 0.12}, // input ends in the middle of an answer
    {&mkgate_program, "0.5\n1e-", 0.5, 1.0},
    {&mkgate_program, "0.5\n.", 0.5, 0.0},
};

TEST(ProgramRunTest, ScriptedAnswersGiveExactFiles)
{
    const scratch_directory scratch;
    const std::string output = scratch.path("out.dat");
    const std::size_t samples = 1024;
    for (const answer_case& c : answer_cases) {
        SCOPED_TRACE(std::string(c.program->name) + " input \"" + c.input + "\"");
        run_options options;
        options.input = c.input;
        const run_result result =
            run_program(c.program->path, {std::to_string(samples), output}, options);
        expect_succeeded(*c.program, result);
        EXPECT_PRED_FORMAT2(file_holds, output,
                            expected_file(*c.program, c.first, c.second, samples));
    }
}

TEST(ProgramRunTest, PhasorRefusesZeroRateAndEndlessPhase)
{
    struct refused_case {
        const char* input;
        const char* text;
    };
    const refused_case cases[] = {
        {"50\n0\n", "Sampling frequency must not be zero"},
        {"50\n-0.0\n", "Sampling frequency must not be zero"},
        {"50\n", "Sampling frequency must not be zero"},
        {"1e\n5\n", "Sampling frequency must not be zero"}, // "e" stays unread
        {"50,1000\n", "Sampling frequency must not be zero"},
        {"1e999\n1000\n", "Phase out of range"},
        {"50\n1e-320\n", "Phase out of range"},
        {"1e300\n1e-300\n", "Phase out of range"},
    };
    const scratch_directory scratch;
    const std::string output = scratch.path("out.dat");
    for (const refused_case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\"");
        ASSERT_TRUE(write_file(output, "keep me"));
        run_options options;
        options.input = c.input;
        const run_result result = run_program(mkphasor_program.path, {"16", output}, options);
        expect_refused(mkphasor_program, result, c.text);
        EXPECT_PRED_FORMAT2(file_holds, output, "keep me");
    }
}

} // namespace
