// Fill routines in time per sample, and the sample file writer in bytes
// per second, at sizes from cache-resident to far beyond the caches.
#include <benchmark/benchmark.h>

#include <cstdio>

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

void release(sample_buffers buffers)
{
    release_sample_buffer(buffers.real);
    release_sample_buffer(buffers.imag);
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
    release(buffers);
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
    release(buffers);
}

void sample_file_write(benchmark::State& state)
{
    const auto samples = static_cast<std::size_t>(state.range(0));
    const sample_buffers buffers = obtain(samples);
    fill_gate(0.25, 1e-6, buffers.real, buffers.imag, samples);
    char path[] = "/tmp/fill_bench_XXXXXX";
    std::FILE* file = nullptr;
    for (auto _ : state) {
        file = create_sample_file(path);
        if (file == nullptr || !write_sample_file(file, buffers.real, buffers.imag, samples)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 16);
    release(buffers);
}

} // namespace

BENCHMARK(phasor_fill)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);
BENCHMARK(gate_fill)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);
BENCHMARK(sample_file_write)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);

BENCHMARK_MAIN();
