// SPDX-License-Identifier: MIT
// Fill routines in time per sample, and the sample file writer in bytes
// per second, at sizes from cache-resident to far beyond the caches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "common/sample_buffer.hpp"
#include "common/sample_file.hpp"
#include "mkgate/gate_fill.hpp"
#include "mkphasor/phasor_fill.hpp"

namespace {

struct sample_buffers {
    double* real;
    double* imag;
};

sample_buffers obtain(std::size_t samples)
{
    return {obtain_sample_buffer(samples), obtain_sample_buffer(samples)};
}

void release(sample_buffers buffers, std::size_t samples)
{
    release_sample_buffer(buffers.real, samples);
    release_sample_buffer(buffers.imag, samples);
}

void phasor_fill(benchmark::State& state)
{
    const auto samples = static_cast<std::size_t>(state.range(0));
    const sample_buffers buffers = obtain(samples);
    for (auto _ : state) {
        fill_phasor(50.0, 1000.0, buffers.real, buffers.imag, samples);
        benchmark::DoNotOptimize(buffers.real);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    release(buffers, samples);
}

// The same loop with sine and cosine called apart, through pointers so that
// the compiler cannot merge them: what one sincos call saves.
double (*volatile sine_apart)(double) = std::sin;
double (*volatile cosine_apart)(double) = std::cos;

void phasor_fill_sine_and_cosine_apart(benchmark::State& state)
{
    const auto samples = static_cast<std::size_t>(state.range(0));
    const sample_buffers buffers = obtain(samples);
    double (*const sine)(double) = sine_apart;
    double (*const cosine)(double) = cosine_apart;
    for (auto _ : state) {
        const double sample_interval = 1.0 / 1000.0;
        double elapsed_time = 0.0;
        for (std::size_t k = 0; k < samples; ++k) {
            const double phase = (50.0 * elapsed_time) * two_pi;
            buffers.real[k] = sine(phase);
            buffers.imag[k] = -cosine(phase);
            elapsed_time = elapsed_time + sample_interval;
        }
        benchmark::DoNotOptimize(buffers.real);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    release(buffers, samples);
}

void gate_fill(benchmark::State& state)
{
    const auto samples = static_cast<std::size_t>(state.range(0));
    const sample_buffers buffers = obtain(samples);
    for (auto _ : state) {
        fill_gate(0.25, 1e-6, buffers.real, buffers.imag, samples);
        benchmark::DoNotOptimize(buffers.real);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    release(buffers, samples);
}

void sample_file_write(benchmark::State& state)
{
    const auto samples = static_cast<std::size_t>(state.range(0));
    const sample_buffers buffers = obtain(samples);
    char path[] = "/tmp/fill_bench_XXXXXX";
    for (auto _ : state) {
        // The writer hands the written pages back, so each round fills anew.
        state.PauseTiming();
        fill_gate(0.25, 1e-6, buffers.real, buffers.imag, samples);
        state.ResumeTiming();
        int file = -1;
        if (create_sample_file(path, &file) != no_error
            || !write_sample_file(file, buffers.real, buffers.imag, samples)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 16);
    release(buffers, samples);
}

} // namespace

BENCHMARK(phasor_fill)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);
BENCHMARK(phasor_fill_sine_and_cosine_apart)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);
BENCHMARK(gate_fill)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);
BENCHMARK(sample_file_write)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);

BENCHMARK_MAIN();
