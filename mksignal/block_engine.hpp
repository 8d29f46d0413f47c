// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/error_number.hpp"
#include "mksignal/progress_line.hpp"
#include "mksignal/sample_format.hpp"
#include "mksignal/signal_table.hpp"

// Samples are made in blocks of this many, each block from the time its
// first sample has in the one chain of additions.
constexpr std::size_t block_samples = std::size_t{1} << 16;

// Samples read from elsewhere instead of made by a signal's fill: puts the
// real and imaginary parts of count samples from first on into real and
// imag, with scratch of 8 bytes a sample; false when they cannot be read.
// Called from any of the threads at once.
struct block_source {
    bool (*read)(const void* context, std::uint64_t first, std::size_t count, double* real,
                 double* imag, unsigned char* scratch);
    const void* context;
};

// What to make and how: samples of a signal, or endlessly many, or the
// samples of a source (interleaved formats only), in a format, by threads
// threads (the calling one among them).
struct block_request {
    const signal_kind* kind; // nullptr for a source
    const waveform* wave;
    bool imag_stays_zero;
    block_source source;
    std::uint64_t samples;
    bool endless;
    sample_format format;
    unsigned threads;
};

struct block_engine;

// elapsed_time after additions more additions of sample_interval: the chain
// the one loop makes, without the samples.
double chain_time(double elapsed_time, double sample_interval, std::uint64_t additions);

// Everything a run needs before its output is opened: the time at the
// start of every block, the check that every sample can be computed, the
// ring of blocks and the threads' scratch. Returns no_error with *made
// set, error_phase_range, or error_real_space when memory is short.
error_number prepare_blocks(const block_request& request, block_engine** made);

// Makes every block and writes them in order to descriptor, which stays
// open. Planar samples go to a regular file that is empty and written from
// its start as each block's two halves at their offsets, with holes for
// whole pieces of +0.0, and to anything else in two passes, all real parts
// and then all imaginary parts. A failed write stops every thread at once.
// Returns no_error, error_write_file, error_phase_range for an endless
// run whose time has grown beyond what its phase can hold, or
// error_read_file for a source that could not be read.
// The writer shows how far it has come on progress after every block.
error_number write_blocks(block_engine* engine, int descriptor, progress_line* progress);

// Frees what prepare_blocks took; every thread has ended by then.
void release_blocks(block_engine* engine);
