// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// False when buffers of samples values, held count times over, exceed the
// machine's physical memory and swap together: such a run could only end
// in the kernel's out-of-memory killer.
bool machine_can_hold(std::size_t samples, unsigned buffers);

// Obtains room for samples binary64 values, neither cleared nor mapped in.
// Large buffers are aligned to huge pages. Returns nullptr on failure; a
// count of 0 still gives a buffer.
double* obtain_sample_buffer(std::size_t samples);

// Maps in every page of a buffer at once, so that filling it takes no page
// faults. Done only once a fill is sure to run: until then a waiting run
// holds no memory.
void map_in_sample_buffer(double* buffer, std::size_t samples);

void release_sample_buffer(double* buffer);
