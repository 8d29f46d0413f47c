// End-to-end runs of the built programs: exit status, exact standard
// output and error, and the output file (absent, unchanged or exact bytes).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "programs.hpp"
#include "run_program.hpp"

namespace {

class RunTest : public testing::TestWithParam<program_under_test> {
protected:
    void SetUp() override { directory = make_scratch_directory(); }
    void TearDown() override { remove_scratch_directory(directory); }

    std::string path(const char* name) const { return directory + "/" + name; }

    run_result run(const std::vector<std::string>& arguments, const std::string& input) const
    {
        run_options options;
        options.input = input;
        return run_program(GetParam().path, arguments, options);
    }

    // Answers that give a valid signal for either program.
    static const char* valid_answers() { return "0.5\n0.125\n"; }

    std::string expected_bytes(std::size_t samples) const
    {
        std::vector<double> real;
        std::vector<double> imag;
        if (std::string(GetParam().name) == "mkphasor")
            reference_phasor(0.5, 0.125, samples, &real, &imag);
        else
            reference_gate(0.5, 0.125, samples, &real, &imag);
        return sample_file_bytes(real, imag);
    }

    std::string directory;
};

TEST_P(RunTest, WrongArgumentCountGivesUsage)
{
    const std::vector<std::string> argument_lists[] = {
        {}, {"16"}, {"16", path("out.dat"), "extra"}};
    for (const auto& arguments : argument_lists) {
        SCOPED_TRACE(arguments.size());
        const run_result result = run(arguments, valid_answers());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, usage(GetParam()));
        EXPECT_FALSE(file_exists(path("out.dat")));
    }
}

TEST_P(RunTest, SampleCountIsScannedLeniently)
{
    struct count_case {
        const char* argument;
        std::size_t samples;
    };
    const count_case cases[] = {
        {"0", 0}, {"abc", 0}, {"", 0}, {"16", 16}, {"-16", 16}, {" \t+16", 16},
        {"16abc", 16}, {"100", 100}, {"8192", 8192}, {"65536", 65536}};
    for (const count_case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.argument + "\"");
        const run_result result = run({c.argument, path("out.dat")}, valid_answers());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, prompts(GetParam()) + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(path("out.dat")), expected_bytes(c.samples));
    }
}

// Buffers of 2 MiB and more are obtained and filled another way, on huge
// pages; the bytes must not change across that boundary.
TEST_P(RunTest, LargeCountsMatchPlainLoop)
{
    const std::size_t counts[] = {262143, 262144, 262145, 1000000};
    for (std::size_t samples : counts) {
        SCOPED_TRACE(samples);
        const run_result result = run({std::to_string(samples), path("out.dat")}, valid_answers());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(read_file(path("out.dat")) == expected_bytes(samples));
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
    EXPECT_EQ(read_file(path("out.dat")), expected_bytes(4));
}

TEST_P(RunTest, UncreatableFileIsReportedAfterBothAnswers)
{
    const std::string unwritable[] = {path("missing/out.dat"), directory};
    for (const std::string& output : unwritable) {
        SCOPED_TRACE(output);
        const run_result result = run({"16", output}, valid_answers());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, prompts(GetParam()));
        EXPECT_EQ(result.err, message(GetParam(), "Unable to create write file"));
    }
    EXPECT_FALSE(file_exists(path("missing")));
}

// Off a terminal the prompts stay buffered until the process ends, so on a
// shared stream a message written meanwhile comes before them.
TEST_P(RunTest, PromptsAreBufferedOffTerminal)
{
    run_options options;
    options.input = valid_answers();
    options.error_into_output = true;
    const run_result result = run_program(GetParam().path, {"16", path("missing/out.dat")}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, message(GetParam(), "Unable to create write file") + prompts(GetParam()));
}

TEST_P(RunTest, FileInReadOnlyDirectoryCannotBeCreated)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, where directory permissions do not bite";
    const std::string locked = path("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    const run_result result = run({"16", locked + "/out.dat"}, valid_answers());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, prompts(GetParam()));
    EXPECT_EQ(result.err, message(GetParam(), "Unable to create write file"));
    chmod(locked.c_str(), 0700);
}

// A full device fails at a different call by size: a small file only when
// the stream is closed, a middle-sized one in the second block, a large
// one in the first. A count of 0 writes nothing and succeeds.
TEST_P(RunTest, FullDiskIsReportedNotHidden)
{
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing here";
    const char* counts[] = {"1", "16", "300", "400", "1000", "100000"};
    for (const char* count : counts) {
        SCOPED_TRACE(count);
        const run_result result = run({count, "/dev/full"}, valid_answers());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, prompts(GetParam()));
        EXPECT_EQ(result.err, message(GetParam(), "Unable to write file"));
    }
    const run_result empty = run({"0", "/dev/full"}, valid_answers());
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, prompts(GetParam()) + "\n");
    EXPECT_EQ(empty.err, "");
}

TEST_P(RunTest, AnswersThatAreNotNumbersLeaveZero)
{
    // Without numbers both parameters are 0.0: mkgate then writes all
    // zeros, mkphasor refuses the zero sampling frequency.
    const bool phasor = std::string(GetParam().name) == "mkphasor";
    const char* inputs[] = {"", "abc\n1\n", ".\n.\n", "inf\nnan\n", "   \n\n"};
    for (const char* input : inputs) {
        SCOPED_TRACE(std::string("input \"") + input + "\"");
        write_file(path("out.dat"), "keep me");
        const run_result result = run({"8", path("out.dat")}, input);
        EXPECT_EQ(result.out, phasor ? prompts(GetParam()) : prompts(GetParam()) + "\n");
        if (phasor) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, message(GetParam(), "Sampling frequency must not be zero"));
            EXPECT_EQ(read_file(path("out.dat")), "keep me");
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(read_file(path("out.dat")), std::string(128, '\0'));
        }
    }
}

TEST_P(RunTest, ClosedStandardInputReadsAsNoAnswers)
{
    run_options options;
    options.close_input = true;
    const run_result result = run_program(GetParam().path, {"8", path("out.dat")}, options);
    if (std::string(GetParam().name) == "mkphasor") {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, prompts(GetParam()));
        EXPECT_EQ(result.err, message(GetParam(), "Sampling frequency must not be zero"));
    } else {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, prompts(GetParam()) + "\n");
        EXPECT_EQ(read_file(path("out.dat")), std::string(128, '\0'));
    }
}

// On a terminal each prompt shows before the program waits for its answer.
TEST_P(RunTest, PromptsShowOnTerminalBeforeReading)
{
    std::string screen;
    int status = -1;
    const bool shown = answer_prompts_on_terminal(
        GetParam().path, {"16", path("out.dat")}, {GetParam().first_prompt, GetParam().second_prompt},
        {"0.5\n", "0.125\n"}, &screen, &status);
    EXPECT_TRUE(shown) << "terminal showed: " << screen;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(path("out.dat")), expected_bytes(16));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RunTest, testing::Values(mkphasor_program, mkgate_program), program_test_name);

// What follows belongs to one program only.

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

class ProgramRunTest : public testing::Test {
protected:
    void SetUp() override { directory = make_scratch_directory(); }
    void TearDown() override { remove_scratch_directory(directory); }
    std::string output() const { return directory + "/out.dat"; }
    std::string directory;
};

TEST_F(ProgramRunTest, ScriptedAnswersGiveExactFiles)
{
    const std::size_t samples = 1024;
    for (const answer_case& c : answer_cases) {
        SCOPED_TRACE(std::string(c.program->name) + " input \"" + c.input + "\"");
        run_options options;
        options.input = c.input;
        const run_result result = run_program(c.program->path, {std::to_string(samples), output()}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, prompts(*c.program) + "\n");
        EXPECT_EQ(result.err, "");
        std::vector<double> real;
        std::vector<double> imag;
        if (c.program == &mkphasor_program)
            reference_phasor(c.first, c.second, samples, &real, &imag);
        else
            reference_gate(c.first, c.second, samples, &real, &imag);
        EXPECT_EQ(read_file(output()), sample_file_bytes(real, imag));
    }
}

TEST_F(ProgramRunTest, PhasorRefusesZeroRateAndEndlessPhase)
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
    for (const refused_case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\"");
        write_file(output(), "keep me");
        run_options options;
        options.input = c.input;
        const run_result result = run_program(MKPHASOR_PATH, {"16", output()}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, prompts(mkphasor_program));
        EXPECT_EQ(result.err, message(mkphasor_program, c.text));
        EXPECT_EQ(read_file(output()), "keep me");
    }
}

} // namespace
