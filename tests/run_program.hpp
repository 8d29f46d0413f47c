#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Runs a built program as a user would, in a child process, and collects
// everything it shows.
struct run_options {
    std::string input;              // what standard input holds
    bool close_input = false;       // start with standard input closed
    unsigned long long address_space_limit = 0; // RLIMIT_AS in bytes, 0 for none
    bool error_into_output = false; // standard error shares standard output's file
};

struct run_result {
    int status;      // exit status, or 128 + signal number
    std::string out; // standard output
    std::string err; // standard error
};

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options);

// A fresh directory of its own for each test, removed afterwards.
std::string make_scratch_directory();
void remove_scratch_directory(const std::string& directory);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// The bytes a complex sample file of these samples must hold, built
// byte by byte in little-endian order.
std::string sample_file_bytes(const std::vector<double>& real, const std::vector<double>& imag);

// Plain reference loops, written apart from the programs' fills.
void reference_phasor(double test_frequency, double sampling_frequency, std::size_t samples,
                      std::vector<double>* real, std::vector<double>* imag);
void reference_gate(double pulse_width, double sampling_time, std::size_t samples,
                    std::vector<double>* real, std::vector<double>* imag);

// Runs program on a terminal, typing each answer only once the prompt
// before it has appeared. Returns false when a prompt did not show within
// seconds; *screen gets all the terminal showed.
bool answer_prompts_on_terminal(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& prompts,
                                const std::vector<std::string>& answers, std::string* screen,
                                int* status);
