#include "run_program.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void child_fail(const char* what)
{
    std::perror(what);
    _exit(127);
}

void redirect(const std::string& path, int flags, int target)
{
    const int descriptor = open(path.c_str(), flags, 0600);
    if (descriptor < 0 || dup2(descriptor, target) < 0)
        child_fail(path.c_str());
    close(descriptor);
}

// The argument vector execv takes: the program, its arguments, a null.
std::vector<char*> argument_vector(const std::string& program,
                                   const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options)
{
    const std::string base = make_scratch_directory();
    write_file(base + "/in", options.input);
    std::vector<char*> argv = argument_vector(program, arguments);

    const pid_t child = fork();
    if (child == 0) {
        if (options.close_input)
            close(0);
        else
            redirect(base + "/in", O_RDONLY, 0);
        redirect(base + "/out", O_WRONLY | O_CREAT | O_TRUNC, 1);
        if (options.error_into_output) {
            if (dup2(1, 2) < 0)
                child_fail("dup2");
        } else {
            redirect(base + "/err", O_WRONLY | O_CREAT | O_TRUNC, 2);
        }
        if (options.address_space_limit != 0) {
            const rlimit limit = {options.address_space_limit, options.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                child_fail("setrlimit");
        }
        execv(program.c_str(), argv.data());
        child_fail("execv");
    }

    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                           : 128 + WTERMSIG(wait_status);
    result.out = read_file(base + "/out");
    result.err = read_file(base + "/err");
    remove_scratch_directory(base);
    return result;
}

std::string make_scratch_directory()
{
    char directory[] = "/tmp/generator_test_XXXXXX";
    if (mkdtemp(directory) == nullptr)
        std::abort();
    return directory;
}

void remove_scratch_directory(const std::string& directory)
{
    const std::string command = "rm -rf '" + directory + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", directory.c_str());
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool file_exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

namespace {

void append_little_endian(std::string* bytes, double value)
{
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    for (int shift = 0; shift < 64; shift += 8)
        bytes->push_back(static_cast<char>((pattern >> shift) & 0xFF));
}

} // namespace

std::string sample_file_bytes(const std::vector<double>& real, const std::vector<double>& imag)
{
    std::string bytes;
    bytes.reserve(8 * (real.size() + imag.size()));
    for (double value : real)
        append_little_endian(&bytes, value);
    for (double value : imag)
        append_little_endian(&bytes, value);
    return bytes;
}

void reference_phasor(double test_frequency, double sampling_frequency, std::size_t samples,
                      std::vector<double>* real, std::vector<double>* imag)
{
    const double two_pi = 6.283185307179586;
    real->assign(samples, 0.0);
    imag->assign(samples, 0.0);
    const double interval = 1.0 / sampling_frequency;
    double time = 0.0;
    for (std::size_t k = 0; k < samples; ++k) {
        const double phase = test_frequency * time * two_pi;
        (*real)[k] = std::sin(phase);
        (*imag)[k] = -std::cos(phase);
        time += interval;
    }
}

void reference_gate(double pulse_width, double sampling_time, std::size_t samples,
                    std::vector<double>* real, std::vector<double>* imag)
{
    real->assign(samples, 0.0);
    imag->assign(samples, 0.0);
    double time = 0.0;
    for (std::size_t k = 0; k < samples; ++k) {
        (*real)[k] = time < pulse_width ? 1.0 : 0.0;
        time += sampling_time;
    }
}

namespace {

// Reads from the terminal until text appears on it, up to two seconds.
bool wait_for(int terminal, const std::string& text, std::string* screen)
{
    const std::size_t start = screen->size();
    while (screen->find(text, start) == std::string::npos) {
        pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 2000) <= 0)
            return false;
        char chunk[256];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        screen->append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace

bool answer_prompts_on_terminal(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& prompts,
                                const std::vector<std::string>& answers, std::string* screen,
                                int* status)
{
    std::vector<char*> argv = argument_vector(program, arguments);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    bool shown = true;
    for (std::size_t i = 0; i < prompts.size() && shown; ++i) {
        shown = wait_for(terminal, prompts[i], screen);
        if (shown && write(terminal, answers[i].data(), answers[i].size()) < 0)
            shown = false;
    }
    wait_for(terminal, "\x04", screen); // drains what is left until the end
    close(terminal);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return shown;
}
