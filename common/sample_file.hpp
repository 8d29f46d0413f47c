// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "common/error_number.hpp"

// Opens or creates the file at path for binary writing and empties it.
// Refuses, leaving it as it was, the very file standard output is on,
// where the samples and the buffered prompts would overwrite each other
// (no check when standard output is closed). Returns no_error with
// *descriptor set, error_output_is_stdout or error_create_file.
error_number create_sample_file(const char* path, int* descriptor);

// Writes the real block and then the imaginary block of a complex sample
// file, little-endian on every host, and closes the file even after a
// failed write. Each piece's pages go back to the kernel once written, so
// the buffers read as zeros afterwards. Returns false when any write or the
// close failed.
bool write_sample_file(int descriptor, double* real, double* imag, std::size_t samples);
