#pragma once

#include <cstddef>
#include <cstdio>

// Obtains room for samples binary64 values, not cleared. Large buffers are
// aligned to huge pages and mapped in at once, so that filling them takes
// no page faults. Returns nullptr on failure; a count of 0 still gives a
// buffer.
double* obtain_sample_buffer(std::size_t samples);

void release_sample_buffer(double* buffer);

// Creates or empties the file at path for binary writing; nullptr on failure.
std::FILE* create_sample_file(const char* path);

// Writes the real block and then the imaginary block of a complex sample
// file, native binary64 being little-endian here, and closes the file even
// after a failed write. Returns false when any write or the close failed.
bool write_sample_file(std::FILE* file, const double* real, const double* imag,
                       std::size_t samples);
