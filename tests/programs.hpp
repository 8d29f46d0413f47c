// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "reference_signals.hpp"
#include "sample_bytes.hpp"

// The program as built here, or the one of that name in the directory
// MKSIGNAL_TEST_BINARIES names (a build for another machine, say).
inline std::string program_path(const char* name, const char* built)
{
    const char* directory = std::getenv("MKSIGNAL_TEST_BINARIES");
    return directory == nullptr ? built : std::string(directory) + "/" + name;
}

using reference_signal = void(double first, double second, std::size_t samples,
                              std::vector<double>* real, std::vector<double>* imag);

// How a run that reads both answers ends: its exit status, what standard
// output shows after the prompts ("\n" once the file is written), and the
// message on standard error ("" for none).
struct run_ending {
    int status;
    const char* after_prompts;
    const char* message;
};

const run_ending written_ending = {0, "\n", ""};

// Two answers, as numbers and as typed.
struct program_answers {
    double first;
    double second;
    const char* text;
};

// The two built programs, what they show a user and what they make of
// answers.
struct program_under_test {
    const char* name;
    std::string path;
    const char* first_prompt;
    const char* second_prompt;
    reference_signal* reference;
    // When no number is read (standard input closed, or no digits), both
    // answers are 0: mkphasor refuses the zero sampling frequency, mkgate
    // writes a signal of zeros all the same.
    run_ending ending_of_zero_answers;
    // Answers whose signal writes every page of the real half.
    program_answers answers_writing_every_page;
};

const program_under_test mkphasor_program = {
    "mkphasor",
    program_path("mkphasor", MKPHASOR_PATH),
    "Input The Test Frequency (Hz) ? ",
    "Input The Sampling Frequency (Hz) ? ",
    reference_phasor,
    {1, "", "Sampling frequency must not be zero"},
    {50.0, 1000.0, "50\n1000\n"},
};
const program_under_test mkgate_program = {
    "mkgate",
    program_path("mkgate", MKGATE_PATH),
    "Input The Pulse Width (Seconds) ? ",
    "Input The Sampling Time (Seconds) ? ",
    reference_gate,
    written_ending,
    // The pulse covers every sample.
    {1.0, 1e-9, "1\n1e-9\n"},
};

inline std::string prompts(const program_under_test& program)
{
    return std::string(program.first_prompt) + program.second_prompt;
}

inline std::string message(const program_under_test& program, const char* text)
{
    return std::string(program.name) + ": " + text + "\n";
}

inline std::string usage(const program_under_test& program)
{
    return std::string("Usage: ") + program.name
        + " samples output_file\nWhere samples is a power of two\n";
}

// What standard error shows for an ending.
inline std::string shown_message(const program_under_test& program, const run_ending& ending)
{
    return *ending.message == '\0' ? "" : message(program, ending.message);
}

// The status, standard output and standard error of a run that read both
// answers.
inline void expect_ending(const program_under_test& program, const run_result& result,
                          const run_ending& ending)
{
    EXPECT_EQ(result.status, ending.status);
    EXPECT_EQ(result.out, prompts(program) + ending.after_prompts);
    EXPECT_EQ(result.err, shown_message(program, ending));
}

// The ending of a run that wrote its file.
inline void expect_succeeded(const program_under_test& program, const run_result& result)
{
    expect_ending(program, result, written_ending);
}

// The ending of a run refused once both questions were answered.
inline void expect_refused(const program_under_test& program, const run_result& result,
                           const char* text)
{
    expect_ending(program, result, {1, "", text});
}

// The file a program must write for these answers, from the reference loop.
inline std::string expected_file(const program_under_test& program, double first, double second,
                                 std::size_t samples)
{
    std::vector<double> real;
    std::vector<double> imag;
    program.reference(first, second, samples, &real, &imag);
    return sample_file_bytes(real, imag);
}

// Names the instances of a test run for both programs.
inline std::string program_test_name(const testing::TestParamInfo<program_under_test>& param_info)
{
    return param_info.param.name;
}

// Shows the program's name, not its bytes, in test names.
inline void PrintTo(const program_under_test& program, std::ostream* out)
{
    *out << program.name;
}
