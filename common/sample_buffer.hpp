// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Obtains room for samples binary64 values, all 0.0. A buffer of 1 MiB or
// more is mapped straight from the kernel in ordinary pages, whatever the
// heap's and the kernel's huge-page settings, and holds no memory until it
// is written. Returns nullptr on failure or when 8 x samples bytes cannot
// be counted; a count of 0 still gives a buffer.
double* obtain_sample_buffer(std::size_t samples);

// Hands back to the kernel the pages of a buffer of samples values from
// the one holding element from up to, not including, the one holding
// element to, once every element before to is in the file: a file in
// memory (tmpfs) then takes their place instead of adding to them. The
// page holding element to stays, as it may still have to be written.
// Their content reads as zeros from then on. Buffers under 1 MiB keep
// their pages.
void hand_back_pages(double* buffer, std::size_t samples, std::size_t from, std::size_t to);

// Maps every page of a buffer of samples values, still all 0.0, to the
// kernel's one page of zeros in a single call, for a buffer the fill only
// reads: a fault for each page would cost more, and no page takes memory
// until written. Buffers under 1 MiB, and kernels without the call, are
// left as they are.
void map_zeros_for_reading(double* buffer, std::size_t samples);

// Frees a buffer of samples values, touching none of its pages.
void release_sample_buffer(double* buffer, std::size_t samples);
