// SPDX-License-Identifier: MIT
// End-to-end runs of the built programs: exit status, exact standard
// output and error, and the output file (absent, unchanged or exact bytes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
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

// The ending of a run refused once both questions were answered.
void expect_refused(const program_under_test& program, const run_result& result, const char* text)
{
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, prompts(program));
    EXPECT_EQ(result.err, message(program, text));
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

    void expect_refused(const run_result& result, const char* text) const
    {
        ::expect_refused(GetParam(), result, text);
    }

    scratch_directory scratch;
};

TEST_P(RunTest, WrongArgumentCountGivesUsage)
{
    const std::vector<std::string> argument_lists[] = {{},
                                                       {"16"},
                                                       {"16", path("out.dat"), "extra"}};
    for (const auto& arguments : argument_lists) {
        SCOPED_TRACE(arguments.size());
        const run_result result = run(arguments, valid_answers());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, usage(GetParam()));
        EXPECT_FALSE(file_exists(path("out.dat")));
    }
}

// Buffers beyond the heap's mapping threshold come straight from the
// kernel, and counts around 32768 take several pieces to write; the bytes
// must not change across those boundaries.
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
                                {"262143", 262143},
                                {"262144", 262144},
                                {"262145", 262145},
                                {"1000000", 1000000}};
    for (const count_case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.argument + "\"");
        const run_result result = run({c.argument, path("out.dat")}, valid_answers());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, prompts(GetParam()) + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out.dat")), expected_bytes(c.samples));
    }
}

TEST_P(RunTest, CountOutOfRangeIsRefusedAtOnce)
{
    write_file(path("out.dat"), "keep me");
    const char* counts[] = {"2147483648", "-2147483648", "4294967312",
                            "123456789012345678901234567890"};
    for (const char* count : counts) {
        SCOPED_TRACE(count);
        const run_result result = run({count, path("out.dat")}, valid_answers());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message(GetParam(), "Sample count out of range"));
        EXPECT_EQ(read_file(path("out.dat")), "keep me");
    }
}

TEST_P(RunTest, ExistingFileIsReplacedEntirely)
{
    write_file(path("out.dat"), std::string(10000, 'x'));
    const run_result result = run({"4", path("out.dat")}, valid_answers());
    EXPECT_EQ(result.status, 0);
    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out.dat")), expected_bytes(4));
}

// A missing directory, a directory as the file, and a directory without
// write permission, tried as an unprivileged user because root may write
// anywhere.
TEST_P(RunTest, UncreatableFileIsReportedAfterBothAnswers)
{
    const std::string unwritable[] = {path("missing/out.dat"), scratch.directory};
    for (const std::string& output : unwritable) {
        SCOPED_TRACE(output);
        expect_refused(run({"16", output}, valid_answers()), "Unable to create write file");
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
    expect_refused(run_program(program, {"16", locked + "/out.dat"}, options),
                   "Unable to create write file");
    EXPECT_FALSE(file_exists(locked + "/out.dat"));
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
        expect_refused(run({count, "/dev/full"}, valid_answers()), "Unable to write file");
    }
    const run_result empty = run({"0", "/dev/full"}, valid_answers());
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, prompts(GetParam()) + "\n");
    EXPECT_EQ(empty.err, "");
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
            expect_refused(result, "Unable to write file");
            continue;
        }
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out.dat")), expected_bytes(c.samples));
    }
}

// Standard output as the file would mix the prompts into the data, so the
// run is refused before the file is touched, however the path reaches it.
TEST_P(RunTest, StandardOutputAsFileIsRefused)
{
    const std::string target = path("target.dat");
    ASSERT_EQ(symlink(target.c_str(), path("symbolic").c_str()), 0);
    const std::string names[] = {"/dev/stdout", "/proc/self/fd/1", target, path("symbolic"),
                                 path("hard")};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        write_file(target, "keep me");
        unlink(path("hard").c_str());
        ASSERT_EQ(link(target.c_str(), path("hard").c_str()), 0);
        run_options options;
        options.output_file = target; // as with >> target.dat
        const run_result result = run({"16", name}, valid_answers(), options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, message(GetParam(), "Output file is standard output"));
        EXPECT_EQ(read_file(target), "keep me" + prompts(GetParam()));
    }

    run_options on_pipe;
    on_pipe.piped_descriptor = 1;
    const run_result piped = run({"16", "/dev/stdout"}, valid_answers(), on_pipe);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, message(GetParam(), "Output file is standard output"));
    EXPECT_EQ(piped.pipe, prompts(GetParam()));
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
    write_file(first + "/prompts.txt", "");
    write_file(second + "/out.dat", "");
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
    EXPECT_EQ(read_file(first + "/prompts.txt"), prompts(GetParam()) + "\n");
    EXPECT_PRED_FORMAT2(same_bytes, read_file(second + "/out.dat"), expected_bytes(16));
    umount(first.c_str());
    umount(second.c_str());
}

// The samples can still be streamed through another descriptor.
TEST_P(RunTest, SamplesStreamThroughAnotherDescriptor)
{
    run_options options;
    options.piped_descriptor = 3;
    const run_result result = run({"1024", "/dev/fd/3"}, valid_answers(), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, prompts(GetParam()) + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_PRED_FORMAT2(same_bytes, result.pipe, expected_bytes(1024));
}

// Without numbers, or with standard input closed, both parameters are 0.0:
// mkgate then writes all zeros, mkphasor refuses the zero sampling
// frequency.
TEST_P(RunTest, AnswersThatAreNotNumbersLeaveZero)
{
    const char* refusal = GetParam().refusal_of_zero_answers;
    const char* inputs[] = {"", "abc\n1\n", ".\n.\n", "inf\nnan\n", "   \n\n", nullptr};
    for (const char* input : inputs) {
        SCOPED_TRACE(input == nullptr ? "standard input closed"
                                      : std::string("input \"") + input + "\"");
        write_file(path("out.dat"), "keep me");
        run_options options;
        options.close_input = input == nullptr;
        const run_result result =
            run({"8", path("out.dat")}, input == nullptr ? "" : input, options);
        if (refusal != nullptr) {
            expect_refused(result, refusal);
            EXPECT_EQ(read_file(path("out.dat")), "keep me");
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, prompts(GetParam()) + "\n");
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(read_file(path("out.dat")), std::string(128, '\0'));
        }
    }
}

// While the samples go out, the output file holds no standard descriptor
// even with standard output and error closed: a message or a flush of the
// prompts at that moment would otherwise land in it. The run streams into
// a pipe nobody reads yet, so it waits there with the file open.
TEST_P(RunTest, OutputFileTakesNoStandardDescriptor)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "under an emulator the descriptors seen are the emulator's own";
    int answers[2];
    int stream[2];
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(pipe(stream), 0);
    ASSERT_EQ(write(answers[1], valid_answers(), 10), 10);
    close(answers[1]);
    const std::vector<std::string> argv = argument_vector(GetParam().path, {"65536", "/dev/fd/3"});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The pipes' own descriptors go first, so that none of them is 3.
        const int stream_end = fcntl(stream[1], F_DUPFD, 10);
        const int answers_end = fcntl(answers[0], F_DUPFD, 10);
        close(answers[0]);
        close(stream[0]);
        close(stream[1]);
        if (stream_end < 0 || answers_end < 0 || dup2(answers_end, 0) < 0
            || dup2(stream_end, 3) < 0)
            _exit(127);
        close(answers_end);
        close(stream_end);
        close(1);
        close(2);
        execute(argv);
    }
    close(answers[0]);
    close(stream[1]);
    const std::string process = "/proc/" + std::to_string(child);
    std::string wait_channel;
    for (int tries = 0; tries < 200 && wait_channel.find("pipe_write") == std::string::npos;
         ++tries) {
        usleep(10000);
        wait_channel = read_file(process + "/wchan");
    }
    std::string taken;
    for (const char* descriptor : {"1", "2"}) {
        char target[256];
        const ssize_t length =
            readlink((process + "/fd/" + descriptor).c_str(), target, sizeof target - 1);
        if (length >= 0)
            taken += std::string(descriptor) + " -> "
                + std::string(target, static_cast<std::size_t>(length)) + " ";
    }
    std::string samples;
    char chunk[65536];
    for (ssize_t got; (got = read(stream[0], chunk, sizeof chunk)) > 0;)
        samples.append(chunk, static_cast<std::size_t>(got));
    close(stream[0]);
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);

    EXPECT_NE(wait_channel.find("pipe_write"), std::string::npos) << wait_channel;
    EXPECT_EQ(taken, "");
    EXPECT_EQ(exit_status(wait_status), 0);
    EXPECT_PRED_FORMAT2(same_bytes, samples, expected_bytes(65536));
}

// A closed standard descriptor acts as one on /dev/null: the output file
// never takes its place, so neither prompts nor messages reach the file.
// With standard input closed both answers are 0.
TEST_P(RunTest, ClosedStandardDescriptorsActAsNull)
{
    const char* refusal = GetParam().refusal_of_zero_answers;
    for (unsigned closed = 1; closed < 8; ++closed) {
        run_options options;
        options.close_input = (closed & 1) != 0;
        options.close_output = (closed & 2) != 0;
        options.close_error = (closed & 4) != 0;
        SCOPED_TRACE(std::string("closed:") + (options.close_input ? " input" : "")
                     + (options.close_output ? " output" : "")
                     + (options.close_error ? " error" : ""));
        write_file(path("out.dat"), std::string(300, 'x'));
        const run_result result = run({"16", path("out.dat")}, valid_answers(), options);

        const bool refused = options.close_input && refusal != nullptr;
        const std::string shown = options.close_output ? "" : prompts(GetParam());
        EXPECT_EQ(result.status, refused ? 1 : 0);
        EXPECT_EQ(result.out, refused ? shown : shown + (options.close_output ? "" : "\n"));
        EXPECT_EQ(result.err, refused && !options.close_error ? message(GetParam(), refusal) : "");
        if (refused) {
            EXPECT_EQ(read_file(path("out.dat")), std::string(300, 'x'));
        } else {
            const std::string expected =
                options.close_input ? expected_file(GetParam(), 0, 0, 16) : expected_bytes(16);
            EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out.dat")), expected);
        }
    }

    // Streaming with standard output closed: the reader gets the samples alone.
    run_options streaming;
    streaming.piped_descriptor = 3;
    streaming.close_output = true;
    const run_result streamed = run({"1024", "/dev/fd/3"}, valid_answers(), streaming);
    EXPECT_EQ(streamed.status, 0);
    EXPECT_EQ(streamed.err, "");
    EXPECT_PRED_FORMAT2(same_bytes, streamed.pipe, expected_bytes(1024));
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
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out.dat")), expected_bytes(16));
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
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, prompts(*c.program) + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(output),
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
        write_file(output, "keep me");
        run_options options;
        options.input = c.input;
        const run_result result = run_program(mkphasor_program.path, {"16", output}, options);
        expect_refused(mkphasor_program, result, c.text);
        EXPECT_EQ(read_file(output), "keep me");
    }
}

} // namespace
