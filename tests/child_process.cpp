// SPDX-License-Identifier: MIT
#include "child_process.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_contents.hpp"
#include "scratch_directory.hpp"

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

void limit(int resource, unsigned long long bytes)
{
    const rlimit value = {bytes, bytes};
    if (bytes != 0 && setrlimit(resource, &value) != 0)
        child_fail("setrlimit");
}

// Runs in the child: standard descriptors, limits and user, then the program.
[[noreturn]] void start_child(const std::vector<std::string>& argv, const run_options& options,
                              const scratch_directory& scratch, int pipe_end, int input_end)
{
    if (input_end >= 0) {
        if (dup2(input_end, 0) < 0 || close(input_end) != 0)
            child_fail("input pipe");
    } else {
        redirect(scratch.path("in"), O_RDONLY, 0);
    }
    if (!options.output_file.empty())
        redirect(options.output_file, O_WRONLY | O_APPEND, 1);
    else
        redirect(scratch.path("out"), O_WRONLY | O_CREAT | O_TRUNC, 1);
    if (options.error_into_output) {
        if (dup2(1, 2) < 0)
            child_fail("dup2");
    } else {
        redirect(scratch.path("err"), O_WRONLY | O_CREAT | O_TRUNC, 2);
    }
    if (pipe_end >= 0 && (dup2(pipe_end, options.piped_descriptor) < 0 || close(pipe_end) != 0))
        child_fail("pipe");
    // dup2 onto itself would leave the descriptor to be closed at exec.
    if (options.third_descriptor == 3
            ? fcntl(3, F_SETFD, 0) != 0
            : options.third_descriptor >= 0 && dup2(options.third_descriptor, 3) < 0)
        child_fail("descriptor 3");
    // Whatever the test runner ignores, the program starts as from a shell.
    std::signal(SIGPIPE, SIG_DFL);
    // Closed last, so that every descriptor opened above stays off them.
    if (options.close_input)
        close(0);
    if (options.close_output)
        close(1);
    if (options.close_error)
        close(2);
    if (options.user != 0) {
        // A coverage build would otherwise complain on standard error that
        // this user cannot write its counters.
        setenv("GCOV_PREFIX", scratch.path("counters").c_str(), 1);
    }
    if (!options.cgroup.empty()) {
        const int procs = open((options.cgroup + "/cgroup.procs").c_str(), O_WRONLY);
        if (procs < 0 || write(procs, "0\n", 2) != 2 || close(procs) != 0)
            child_fail("cgroup.procs");
    }
    limit(RLIMIT_AS, options.address_space_limit);
    limit(RLIMIT_FSIZE, options.file_size_limit);
    limit(RLIMIT_NOFILE, options.descriptor_limit);
    if (options.user != 0
        && (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0))
        child_fail("setuid");
    execute(argv);
}

} // namespace

std::vector<std::string> argument_vector(const std::string& program,
                                         const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv;
    if (const char* launcher = std::getenv("MKSIGNAL_TEST_LAUNCHER")) {
        std::istringstream words(launcher);
        for (std::string word; words >> word;)
            argv.push_back(word);
    }
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

void execute(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (const std::string& word : argv)
        pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    child_fail(pointers[0]);
}

int exit_status(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

uid_t unprivileged_user()
{
    const passwd* nobody = getpwnam("nobody");
    return nobody == nullptr ? 0 : nobody->pw_uid;
}

started_program::started_program(started_program&& other) noexcept
    : pid(other.pid)
    , pipe(other.pipe)
    , input(other.input)
    , scratch(std::move(other.scratch))
{
    other.pid = -1;
    other.pipe = -1;
    other.input = -1;
}

started_program::~started_program()
{
    for (const int descriptor : {pipe, input})
        if (descriptor >= 0)
            close(descriptor);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const run_options& options)
{
    started_program started;
    started.scratch = std::make_unique<scratch_directory>();
    const scratch_directory& scratch = *started.scratch;
    if (!write_file(scratch.path("in"), options.input))
        std::abort();
    if (options.user != 0
        && (chmod(scratch.directory.c_str(), 0711) != 0
            || mkdir(scratch.path("counters").c_str(), 0777) != 0
            || chmod(scratch.path("counters").c_str(), 0777) != 0))
        std::abort();
    const std::vector<std::string> argv = argument_vector(program, arguments);
    int pipe_ends[2] = {-1, -1};
    if (options.piped_descriptor >= 0 && pipe(pipe_ends) != 0)
        std::abort();
    if (options.pipe_unread) {
        close(pipe_ends[0]);
        pipe_ends[0] = -1;
    }
    int input_ends[2] = {-1, -1};
    if (options.input_held_open
        && (pipe(input_ends) != 0
            || write(input_ends[1], options.input.data(), options.input.size())
                != static_cast<ssize_t>(options.input.size())))
        std::abort();

    started.pid = fork();
    if (started.pid < 0)
        std::abort();
    if (started.pid == 0) {
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        if (input_ends[1] >= 0)
            close(input_ends[1]);
        start_child(argv, options, scratch, pipe_ends[1], input_ends[0]);
    }
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    if (input_ends[0] >= 0)
        close(input_ends[0]);
    started.pipe = pipe_ends[0];
    started.input = input_ends[1];
    return started;
}

run_result finish_program(started_program* started)
{
    if (started->input >= 0) {
        close(started->input);
        started->input = -1;
    }
    run_result result;
    if (started->pipe >= 0) {
        // Drained before the wait, so that the child never waits on a full pipe.
        char chunk[65536];
        for (ssize_t got; (got = read(started->pipe, chunk, sizeof chunk)) > 0;)
            result.pipe.append(chunk, static_cast<std::size_t>(got));
        close(started->pipe);
        started->pipe = -1;
    }
    int wait_status = 0;
    rusage usage{};
    if (wait4(started->pid, &wait_status, 0, &usage) != started->pid)
        std::abort();
    started->pid = -1;
    result.status = exit_status(wait_status);
    result.peak_kib = usage.ru_maxrss;
    result.out = read_file(started->scratch->path("out"));
    result.err = read_file(started->scratch->path("err"));
    return result;
}

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options)
{
    started_program started = start_program(program, arguments, options);
    return finish_program(&started);
}

bool wait_until_sleeping_in(pid_t process, const std::string& function)
{
    const std::string wait_channel = "/proc/" + std::to_string(process) + "/wchan";
    for (int tries = 0; tries < 200; ++tries) {
        if (read_file(wait_channel).find(function) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}
