// SPDX-License-Identifier: MIT
#include "common/generator_run.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "common/decimal_reader.hpp"
#include "common/memory_bound.hpp"
#include "common/sample_buffer.hpp"
#include "common/sample_count.hpp"
#include "common/sample_file.hpp"

namespace {

// One run per process: its state lives here, as the program's own.
const generator_program* program_running;
std::size_t samples;
double* real;
double* imag;
double first_parameter;
double second_parameter;
text_input answers;

// A prompt must be seen before the program waits at a terminal; elsewhere
// the prompts stay buffered like any other output.
void ask(const char* prompt, double* answer)
{
    std::fputs(prompt, stdout);
    if (isatty(fileno(stdout)))
        std::fflush(stdout);
    read_decimal(&answers, answer);
}

} // namespace

void error_exit(error_number number)
{
    const char* name = program_running->name;
    if (number == error_usage) {
        std::fprintf(stderr, "Usage: %s samples output_file\n", name);
        std::fputs("Where samples is a power of two\n", stderr);
    } else {
        std::fprintf(stderr, "%s: %s\n", name, error_text(number));
    }
    if (number == error_imag_space)
        release_sample_buffer(real, samples);
    std::exit(1);
}

int generator_run(int argc, char** argv, const generator_program& program)
{
    program_running = &program;
    if (argc != 3)
        error_exit(error_usage);
    if (!scan_sample_count(argv[1], &samples))
        error_exit(error_count_range);
    // A write beyond a file-size limit then fails and is reported like any
    // other failed write, instead of killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);

    const unsigned long long bound = memory_bound(samples);
    if (!machine_can_hold(samples, 1, bound))
        error_exit(error_real_space);
    real = obtain_sample_buffer(samples);
    if (real == nullptr)
        error_exit(error_real_space);
    if (!machine_can_hold(samples, 2, bound))
        error_exit(error_imag_space);
    imag = obtain_sample_buffer(samples);
    if (imag == nullptr)
        error_exit(error_imag_space);

    answers.file = stdin;
    ask(program.first_prompt, &first_parameter);
    ask(program.second_prompt, &second_parameter);

    // After the answers, so that a run waiting at its prompt holds no page
    // tables for it either.
    if (program.imag_stays_zero)
        map_zeros_for_reading(imag, samples);
    const error_number fill_error =
        program.fill(first_parameter, second_parameter, real, imag, samples);
    if (fill_error != no_error)
        error_exit(fill_error);

    int file = -1;
    const error_number create_error = create_sample_file(argv[2], &file);
    if (create_error != no_error)
        error_exit(create_error);
    if (!write_sample_file(file, real, imag, samples))
        error_exit(error_write_file);

    std::fputc('\n', stdout);
    release_sample_buffer(real, samples);
    release_sample_buffer(imag, samples);
    return 0;
}
