// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// Circular complex Gaussian noise with E|x|^2 = power. Sample k depends only
// on the seed and k: Philox4x32-10 keyed by the seed encrypts the counter k,
// its four words give two uniforms in (0, 1], and Box-Muller turns them into
// the real and imaginary parts. So any split into blocks, in any order and
// on any thread, gives the same bits. The power is the caller's to check
// (finite, not negative).

// Four 32-bit words: a counter, or what Philox4x32-10 makes of it.
struct philox_block {
    std::uint32_t word[4];
};

// Philox4x32-10 of counter under the key (key_low, key_high). Sample k of
// the noise is made from the counter (k mod 2^32, k / 2^32, 0, 0) under the
// key (seed mod 2^32, seed / 2^32).
philox_block philox4x32_10(philox_block counter, std::uint32_t key_low, std::uint32_t key_high);

// Writes samples first_sample .. first_sample + count - 1 of the noise.
// Either part may be nullptr and is then left out (a planar pass makes one
// part at a time); the other part's values do not change.
void fill_noise(std::uint64_t seed, double power, std::uint64_t first_sample, double* real,
                double* imag, std::size_t count);

// Adds those samples to the ones in real and imag, one addition a part;
// either may be nullptr, as above.
void add_noise(std::uint64_t seed, double power, std::uint64_t first_sample, double* real,
               double* imag, std::size_t count);
