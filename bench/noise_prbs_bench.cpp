// SPDX-License-Identifier: MIT
// The noise and PRBS fills in time per sample beside the tone's, one block
// of 2^16 samples at a time on one thread, and the PRBS jump to a far start.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mkphasor/phasor_fill.hpp"
#include "mksignal/noise.hpp"
#include "mksignal/prbs.hpp"

namespace {

constexpr std::size_t block_samples = std::size_t{1} << 16;

void tone_block(benchmark::State& state)
{
    std::vector<double> real(block_samples);
    std::vector<double> imag(block_samples);
    for (auto _ : state) {
        fill_phasor(50.0, 1000.0, real.data(), imag.data(), block_samples);
        benchmark::DoNotOptimize(real.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block_samples));
}

void noise_block(benchmark::State& state)
{
    std::vector<double> real(block_samples);
    std::vector<double> imag(block_samples);
    std::uint64_t first = 0;
    for (auto _ : state) {
        fill_noise(1, 1.0, first, real.data(), imag.data(), block_samples);
        first += block_samples;
        benchmark::DoNotOptimize(real.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block_samples));
}

void noise_added_block(benchmark::State& state)
{
    std::vector<double> real(block_samples, 0.5);
    std::vector<double> imag(block_samples, 0.0);
    std::uint64_t first = 0;
    for (auto _ : state) {
        add_noise(1, 1e-6, first, real.data(), imag.data(), block_samples);
        first += block_samples;
        benchmark::DoNotOptimize(real.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block_samples));
}

// Argument: samples a symbol. Blocks start far apart, so each one jumps.
void prbs_block(benchmark::State& state)
{
    const auto per_symbol = static_cast<unsigned>(state.range(0));
    std::vector<double> real(block_samples);
    std::uint64_t first = 0;
    for (auto _ : state) {
        fill_prbs(31, 0, per_symbol, first, real.data(), block_samples);
        first += 0x9e3779b97f4a7c15u;
        benchmark::DoNotOptimize(real.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block_samples));
}

void prbs_jump(benchmark::State& state)
{
    std::uint32_t register_state = 0x7fffffff;
    std::uint64_t steps = 0x7ffffffe;
    for (auto _ : state) {
        register_state = prbs_state_after(31, register_state, steps);
        benchmark::DoNotOptimize(register_state);
        steps ^= 0x5555;
    }
}

} // namespace

BENCHMARK(tone_block);
BENCHMARK(noise_block);
BENCHMARK(noise_added_block);
BENCHMARK(prbs_block)->Arg(1)->Arg(8);
BENCHMARK(prbs_jump);

BENCHMARK_MAIN();
