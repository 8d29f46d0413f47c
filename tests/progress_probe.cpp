// SPDX-License-Identifier: MIT
// Feeds the progress line a run of fake blocks, as mksignal's writer does:
//   progress_probe TOTAL SECONDS SHOWN [COLUMNS]
// writes a block's worth of samples every 10 ms for SECONDS, then ends the
// line and writes "done" on standard error, so that a test sees the line
// and its clearing on a terminal, or nothing on a pipe.
#include <cstdlib>
#include <ctime>

#include <sys/ioctl.h>
#include <unistd.h>

#include "mksignal/progress_line.hpp"

namespace {

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    if (argc == 5) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(std::strtoul(argv[4], nullptr, 10));
        size.ws_row = 24;
        if (ioctl(2, TIOCSWINSZ, &size) != 0)
            return 3;
    }
    const std::uint64_t total = std::strtoull(argv[1], nullptr, 10);
    const double seconds = std::strtod(argv[2], nullptr);
    const bool shown = argv[3][0] == '1';
    const std::uint64_t block = 65536;
    progress_line line{};
    progress_start(&line, total, shown);
    const double start = monotonic_seconds();
    std::uint64_t written = 0;
    while (monotonic_seconds() - start < seconds) {
        const timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
        written += block;
        progress_update(&line, written);
    }
    progress_end(&line);
    const char done[] = "done\n";
    return write(2, done, sizeof done - 1) == sizeof done - 1 ? 0 : 1;
}
