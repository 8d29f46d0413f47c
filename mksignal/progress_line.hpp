// SPDX-License-Identifier: MIT
#pragma once

// One line on a terminal's standard error that tells how far a long run
// has come: the samples written, the rate and, when the count is known, the
// time left. It is drawn only where a person watches (standard error is a
// terminal and the process is in the terminal's foreground), only once a
// run has lasted about a second, a few times a second, and it is cleared
// at the end, so scripts, logs and short runs see nothing.

#include <cstddef>
#include <cstdint>

struct progress_line {
    int descriptor;          // where it is drawn, -1 when it is not
    std::uint64_t total;     // samples of the run, 0 for an endless run
    double start;            // seconds on the monotonic clock
    double drawn_at;         // when last drawn, or below start when never
    std::size_t drawn_width; // characters the line shows now
};

// Starts the line for a run of total samples (0 for an endless run); shown
// only when enabled (not -q) and standard error is a terminal.
void progress_start(progress_line* line, std::uint64_t total, bool enabled);

// The writer calls this after each block it wrote; it redraws at most a
// few times a second and only after the run has lasted about a second.
void progress_update(progress_line* line, std::uint64_t written);

// Clears the line (if it was drawn). It uses only write(2), so a signal
// handler may call it too.
void progress_end(progress_line* line);

// The text of the line, NUL-terminated in out (cut to fit size), after
// seconds of a run that wrote written of total samples (0 for endless):
// "12.6M of 268M samples, 45.3M samples/s, 0:05 left". Returns its length.
std::size_t progress_text(char* out, std::size_t size, std::uint64_t written, std::uint64_t total,
                          double seconds);

// progress_start and progress_update on a descriptor of the caller's and a
// clock it gives (seconds), so that tests can drive the line without a
// terminal or waiting.
void progress_start_on(progress_line* line, int descriptor, std::uint64_t total, double now);
void progress_update_at(progress_line* line, std::uint64_t written, double now);
