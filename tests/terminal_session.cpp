// SPDX-License-Identifier: MIT
#include "terminal_session.hpp"

#include <cstdlib>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.hpp"

namespace {

// Reads from the terminal until text appears on it, up to five seconds of
// silence: a loaded machine or an instrumented build starts slowly.
bool wait_for(int terminal, const std::string& text, std::string* screen)
{
    // Only output read during this call can match, so a prompt that repeats must appear again
    // before it is answered.
    const std::size_t start = screen->size();
    while (screen->find(text, start) == std::string::npos) {
        pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0)
            return false;
        char chunk[256];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        // On Linux, reading fails once the child's side of the terminal is closed, which ends the
        // wait.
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
                                const std::vector<std::string>& answers, bool input_on_pipe,
                                std::string* screen, int* status)
{
    const std::vector<std::string> argv = argument_vector(program, arguments);
    int input[2] = {-1, -1};
    if (input_on_pipe && pipe(input) != 0)
        std::abort();
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        std::abort();
    if (child == 0) {
        // The child drops both original pipe ends; if it kept the writing one, it would never see
        // the end of its input.
        if (input_on_pipe
            && (dup2(input[0], 0) < 0 || close(input[0]) != 0 || close(input[1]) != 0))
            _exit(127);
        execute(argv);
    }
    if (input_on_pipe)
        close(input[0]);
    const int answer_to = input_on_pipe ? input[1] : terminal;
    bool shown = true;
    // Stops at the first prompt that fails to show; answers needs an entry for each prompt.
    for (std::size_t i = 0; i < prompts.size() && shown; ++i) {
        shown = wait_for(terminal, prompts[i], screen);
        if (shown && write(answer_to, answers[i].data(), answers[i].size()) < 0)
            shown = false;
    }
    // Gives the child end of input after the last answer.
    if (input_on_pipe)
        close(input[1]);
    // The result is ignored, as the call only collects output until the terminal closes or stays
    // silent for five seconds.
    wait_for(terminal, "\x04", screen); // drains what is left until the end
    // Closing this side hangs up the terminal before the wait below, which has no time limit of
    // its own.
    close(terminal);
    int wait_status = 0;
    if (waitpid(child, &wait_status, 0) != child)
        std::abort();
    *status = exit_status(wait_status);
    return shown;
}

std::string controlling_terminal_name(const std::string& directory)
{
    const std::string node = directory + "/tty";
    // This also fails when the node already exists, so a second call for the same directory
    // returns /dev/tty.
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(5, 0)) == 0)
        return node;
    return "/dev/tty";
}
