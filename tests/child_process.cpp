// SPDX-License-Identifier: MIT
#include "child_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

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
                              const scratch_directory& scratch, int pipe_end)
{
    redirect(scratch.path("in"), O_RDONLY, 0);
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

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options)
{
    const scratch_directory scratch;
    write_file(scratch.path("in"), options.input);
    if (options.user != 0
        && (chmod(scratch.directory.c_str(), 0711) != 0
            || mkdir(scratch.path("counters").c_str(), 0777) != 0
            || chmod(scratch.path("counters").c_str(), 0777) != 0))
        std::abort();
    const std::vector<std::string> argv = argument_vector(program, arguments);
    int pipe_ends[2] = {-1, -1};
    if (options.piped_descriptor >= 0 && pipe(pipe_ends) != 0)
        std::abort();

    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        start_child(argv, options, scratch, pipe_ends[1]);
    }

    run_result result;
    if (pipe_ends[0] >= 0) {
        // Drained while the child runs, so that it never waits on a full pipe.
        close(pipe_ends[1]);
        char chunk[65536];
        for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
            result.pipe.append(chunk, static_cast<std::size_t>(got));
        close(pipe_ends[0]);
    }
    int wait_status = 0;
    rusage usage{};
    if (wait4(child, &wait_status, 0, &usage) != child)
        std::abort();
    result.status = exit_status(wait_status);
    result.peak_kib = usage.ru_maxrss;
    result.out = read_file(scratch.path("out"));
    result.err = read_file(scratch.path("err"));
    return result;
}
