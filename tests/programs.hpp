#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The two built programs and what they show a user.
struct program_under_test {
    const char* name;
    const char* path;
    const char* first_prompt;
    const char* second_prompt;
};

const program_under_test mkphasor_program = {
    "mkphasor", MKPHASOR_PATH, "Input The Test Frequency (Hz) ? ",
    "Input The Sampling Frequency (Hz) ? "};
const program_under_test mkgate_program = {
    "mkgate", MKGATE_PATH, "Input The Pulse Width (Seconds) ? ",
    "Input The Sampling Time (Seconds) ? "};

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
