#pragma once

#include <cstddef>

// Obtains room for samples binary64 values, neither cleared nor mapped in.
// Large buffers are aligned to huge pages. Returns nullptr on failure; a
// count of 0 still gives a buffer.
double* obtain_sample_buffer(std::size_t samples);

// Maps in every page of a buffer at once, so that filling it takes no page
// faults. Done only once a fill is sure to run: until then a waiting run
// holds no memory.
void map_in_sample_buffer(double* buffer, std::size_t samples);

void release_sample_buffer(double* buffer);

// False when buffers of samples values, held count times over, exceed the
// machine's physical memory and swap together: such a run could only end
// in the kernel's out-of-memory killer.
bool machine_can_hold(std::size_t samples, unsigned buffers);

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
