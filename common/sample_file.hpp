// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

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
