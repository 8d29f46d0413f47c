// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// Maximal-length binary sequences from an order-n shift register with the
// feedback x^n + x^m + 1: each new bit is the XOR of the bits n and m steps
// back (stages n and m), and it is shifted in at stage 1. The register is a
// word whose bit i - 1 holds stage i. Orders and their m:
// 7: 6, 9: 5, 11: 9, 15: 14, 20: 3, 23: 18, 31: 28.

// Whether order is one of the seven above.
bool prbs_order_known(unsigned order);

// Whether state is a register an order-n sequence may start from: not 0,
// and no bit above stage n. Expects a known order.
bool prbs_state_valid(unsigned order, std::uint32_t state);

// The register after steps new bits from state (a period is 2^n - 1 steps).
// Costs 64 squarings of polynomials of degree below n and n steps, whatever
// steps is.
std::uint32_t prbs_state_after(unsigned order, std::uint32_t state, std::uint64_t steps);

// Writes samples first_sample .. first_sample + count - 1 of the symbols as
// BPSK, samples_per_symbol each: a new bit 0 is +1.0, a 1 is -1.0. Symbol j
// is the bit made by step j + 1 from state, or from all ones when state is 0.
// Expects a known order, a valid or zero state and samples_per_symbol >= 1.
void fill_prbs(unsigned order, std::uint32_t state, unsigned samples_per_symbol,
               std::uint64_t first_sample, double* real, std::size_t count);
