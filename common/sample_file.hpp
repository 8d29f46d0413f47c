#pragma once

#include <cstddef>

// Opens or creates the file at path for binary writing without emptying
// it, so that a refused file keeps its content. Returns a descriptor, or
// -1 on failure.
int open_sample_file(const char* path);

// True when descriptor is the very file standard output is on. False when
// standard output is closed or cannot be examined.
bool is_standard_output(int descriptor);

// Empties a regular file; other files (pipes, devices) have no length.
bool empty_sample_file(int descriptor);

// Writes the real block and then the imaginary block of a complex sample
// file, little-endian on every host, and closes the file even after a
// failed write. Returns false when any write or the close failed.
bool write_sample_file(int descriptor, const double* real, const double* imag,
                       std::size_t samples);
