// SPDX-License-Identifier: MIT
// mksignal: writes a complex sinusoid or a rectangular pulse, or converts a
// planar complex sample file, in the layout a receiver reads, with the
// options and units of an ordinary command.
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "mksignal/command_line.hpp"
#include "mksignal/signal_run.hpp"

#ifndef MKSIGNAL_VERSION
#error "MKSIGNAL_VERSION names the release"
#endif

namespace {

[[noreturn]] void usage_exit(const usage_error& error)
{
    std::fputs("mksignal: ", stderr);
    if (error.option != nullptr)
        std::fprintf(stderr, error.text != nullptr ? "%s " : "%s: ", error.option);
    if (error.text != nullptr)
        std::fprintf(stderr, "'%s': ", error.text);
    std::fprintf(stderr, "%s\n", error.complaint);
    std::exit(2);
}

// Whether the output, a path or standard output for nullptr, is or would
// be a regular file.
bool writes_regular_file(const char* output)
{
    struct stat file;
    if (output == nullptr)
        return fstat(STDOUT_FILENO, &file) == 0 && S_ISREG(file.st_mode);
    return stat(output, &file) != 0 || S_ISREG(file.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    signal_request request;
    usage_error error;
    if (!parse_command_line(argc, argv, &request, &error))
        usage_exit(error);
    if (request.command == command_help) {
        write_help(stdout);
        if (std::fclose(stdout) != 0)
            signal_error_exit(error_write_file);
        return 0;
    }
    if (request.command == command_version) {
        std::puts("mksignal " MKSIGNAL_VERSION);
        if (std::fclose(stdout) != 0)
            signal_error_exit(error_write_file);
        return 0;
    }
    // Samples on a terminal are noise: they go to a file or a pipe.
    if (request.output == nullptr && !request.sigmf && isatty(STDOUT_FILENO))
        usage_exit({nullptr, nullptr, "standard output is a terminal: give -o OUTPUT or a pipe"});
    // An endless signal is for a reader that stops it; a file would only
    // fill its disk.
    if (request.endless && writes_regular_file(request.output))
        usage_exit(
            {"-n", "inf", "an endless signal goes to a pipe or a device, not a regular file"});
    return run_signal(request);
}
