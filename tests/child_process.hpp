// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "scratch_directory.hpp"

// Runs a built program as a user would, in a child process, and collects
// everything it shows.
struct run_options {
    std::string input;                          // what standard input holds
    bool input_held_open = false;               // ... on a pipe left open (start_program)
    bool close_input = false;                   // start with standard input closed
    bool close_output = false;                  // ... standard output closed
    bool close_error = false;                   // ... standard error closed
    bool error_into_output = false;             // standard error shares standard output's file
    std::string output_file;                    // append standard output to this file instead
    int piped_descriptor = -1;                  // this descriptor (1 or 3) goes to a pipe
    bool pipe_unread = false;                   // ... whose reader has closed before the start
    int third_descriptor = -1;                  // this open descriptor is the child's 3
    unsigned long long address_space_limit = 0; // RLIMIT_AS in bytes, 0 for none
    unsigned long long file_size_limit = 0;     // RLIMIT_FSIZE in bytes, 0 for none
    unsigned long long descriptor_limit = 0;    // RLIMIT_NOFILE, 0 for none
    uid_t user = 0;                             // run as this user when not 0 (needs root)
    std::string cgroup;                         // start inside this cgroup directory
};

struct run_result {
    int status;       // exit status, or 128 + signal number
    std::string out;  // standard output, unless it went to output_file
    std::string err;  // standard error
    std::string pipe; // what came through piped_descriptor
    long peak_kib;    // the child's peak resident memory
};

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options);

// A program started by start_program and not yet waited for. One that a
// failed assertion leaves unfinished is killed and waited for when this
// goes, so that no stopped or blocked child outlives its test.
struct started_program {
    started_program() = default;
    started_program(started_program&& other) noexcept;
    started_program& operator=(started_program&&) = delete;
    ~started_program();

    pid_t pid = -1;
    int pipe = -1;  // reading end of the piped descriptor's pipe, or -1
    int input = -1; // writing end of standard input when input_held_open
    std::unique_ptr<scratch_directory> scratch; // standard input, output and error
};

// run_program in two halves, for a test that acts on the child meanwhile:
// finish_program closes standard input's pipe, reads what is left in the
// piped descriptor's, waits for the child and collects what it showed.
// Both ways the child starts with SIGPIPE's default action, as from a
// shell, whatever the test runner ignores.
started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const run_options& options);
run_result finish_program(started_program* started);

// Waits up to two seconds until the process sleeps in a kernel function
// whose name holds function (as /proc/PID/wchan shows it: "pipe_write" is
// "anon_pipe_write" on some kernels); false if it never did.
bool wait_until_sleeping_in(pid_t process, const std::string& function);

// The argument vector execvp takes: the program, its arguments, a null.
// Where MKSIGNAL_TEST_LAUNCHER is set (an emulator and its options,
// separated by blanks), the vector starts with those words, so that
// programs built for another machine run under the emulator.
std::vector<std::string> argument_vector(const std::string& program,
                                         const std::vector<std::string>& arguments);

// Replaces the child by the program of the argument vector.
[[noreturn]] void execute(const std::vector<std::string>& argv);

// The exit status as a shell shows it: 128 + the signal for a killed child.
int exit_status(int wait_status);

// The user "nobody", for runs that must not be privileged; 0 if none.
uid_t unprivileged_user();
