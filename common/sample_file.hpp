// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

#include "common/error_number.hpp"

// Opens or creates the file at path for binary writing and empties it.
// Refuses, leaving it as it was, the very file standard output is on,
// where the samples and the buffered prompts would overwrite each other
// (no check when standard output is closed; a device that is not a
// terminal, such as /dev/null, mixes nothing and is never refused), and
// any other terminal, where samples are noise. A file this call created
// itself is removed again when it is refused. Returns no_error with
// *descriptor set, error_output_is_stdout, error_output_is_terminal or
// error_create_file.
error_number create_sample_file(const char* path, int* descriptor);

// Returns descriptor itself when it is above the standard descriptors,
// else a copy above them (closing the original), so that stdio never reads
// from the file or flushes prompts and messages into it; -1 when none is
// left. A descriptor of 0, 1 or 2 from open means that one was closed.
int move_above_standard_descriptors(int descriptor);

// Removes path only while it still names the file made, as lstat showed
// it once created: another file put at the name meanwhile stays.
void remove_created_file(const char* path, const struct stat& made);

// Where a run's bytes go, a piece at a time and in order. A regular file
// that is empty and whose offset is 0 (as create_sample_file leaves it, or
// standard output on a new file) is written at explicit offsets, so that
// pieces of zeros can be left out as holes; anything else (a pipe, a
// terminal, a device, a file appended to or after other bytes) receives
// every byte through write().
struct sample_output {
    int descriptor;
    bool keeps_holes;
    off_t end;     // where the next piece belongs
    off_t written; // where the last piece written ends
};

sample_output start_sample_output(int descriptor);

// Writes length bytes at the end of what the output holds. Returns false
// when the write failed.
bool write_output_piece(sample_output* output, const char* bytes, std::size_t length);

// Writes count values little-endian at the end of what the output holds,
// leaving whole write pieces of +0.0 out as holes where output.keeps_holes.
// Returns false when a write failed.
bool write_sample_values(sample_output* output, const double* values, std::size_t count);

// Leaves length zero bytes out as a hole; only where output.keeps_holes.
void leave_output_hole(sample_output* output, std::size_t length);

// Gives a file that ends in a hole its length, and leaves the descriptor's
// offset at the end of what was written, as write() would have, so that
// whoever shares the descriptor (the shell, the next command) writes after
// it. A file system that will not extend a file over a hole (FUSE FAT
// refuses the ftruncate) gets the zeros written instead. Returns false when that failed; the
// descriptor stays open.
bool finish_sample_output(const sample_output& output);

// Writes the real block and then the imaginary block of a complex sample
// file, little-endian on every host, through a sample_output whose every
// stretch of whole write pieces holding only zero bytes is a hole, which
// reads back as the same zeros, and closes the descriptor even after a
// failed write. Each written piece's pages go back to the kernel, so the
// buffers read as zeros afterwards. Returns false when any write, the
// setting of the length or the close failed.
bool write_sample_file(int descriptor, double* real, double* imag, std::size_t samples);
