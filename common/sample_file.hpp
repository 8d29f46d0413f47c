// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include <sys/types.h>

#include "common/error_number.hpp"

// Opens or creates the file at path for binary writing and empties it.
// Refuses, leaving it as it was, the very file standard output is on,
// where the samples and the buffered prompts would overwrite each other
// (no check when standard output is closed; a device that is not a
// terminal, such as /dev/null, mixes nothing and is never refused). A
// file this call created itself is removed again when it is refused.
// Returns no_error with *descriptor set, error_output_is_stdout or
// error_create_file.
error_number create_sample_file(const char* path, int* descriptor);

// Writes the real block and then the imaginary block of a complex sample
// file, little-endian on every host, and closes the descriptor even after a
// failed write. In a regular file that is empty and written from its start,
// as create_sample_file leaves it, every stretch of whole write pieces
// holding only zero bytes is left as a hole, which reads back as the same
// zeros; the file's length is set at the end. Anything else (a pipe, a
// terminal, a device, a file appended to) receives every byte. Each written
// piece's pages go back to the kernel, so the buffers read as zeros
// afterwards. Returns false when any write, the setting of the length or
// the close failed.
bool write_sample_file(int descriptor, double* real, double* imag, std::size_t samples);

// Where the samples go, for a writer that puts them in pieces. A regular
// file is written at explicit offsets, so that a stretch of pieces of
// zeros left out costs no call at all.
struct sample_output {
    int descriptor;
    bool keeps_holes; // an empty regular file, written from its start
    off_t next_piece; // where the next piece belongs in the file
    off_t written;    // where the last piece written ends
};

// The output on descriptor, from its start; with holes only when asked and
// when the descriptor is a regular file that is empty and written from its
// start. Without holes every byte is written in order, with write.
sample_output start_sample_output(int descriptor, bool holes);

// Writes count values little-endian at output->next_piece (set it to place
// them), leaving whole pieces of +0.0 as holes where the output keeps them,
// and moves next_piece past them. Returns false when a write failed.
bool write_sample_values(sample_output* output, const double* values, std::size_t count);

// Writes length bytes as they are at output->next_piece and moves it past
// them. Returns false when a write failed.
bool write_sample_bytes(sample_output* output, const void* bytes, std::size_t length);

// Gives a file that ends in a hole its length, next_piece. Returns false
// when that failed.
bool finish_sample_output(const sample_output& output);
