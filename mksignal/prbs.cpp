// SPDX-License-Identifier: MIT
#include "mksignal/prbs.hpp"

#include <array>

namespace {

struct prbs_polynomial {
    unsigned order;
    unsigned middle_tap;
};

constexpr std::array<prbs_polynomial, 7> prbs_polynomials = {{
    {7, 6},
    {9, 5},
    {11, 9},
    {15, 14},
    {20, 3},
    {23, 18},
    {31, 28},
}};

constexpr std::uint32_t register_mask(unsigned order)
{
    return static_cast<std::uint32_t>((std::uint64_t{1} << order) - 1);
}

constexpr unsigned prbs_index(unsigned order)
{
    for (unsigned i = 0; i < prbs_polynomials.size(); ++i)
        if (prbs_polynomials[i].order == order)
            return i;
    return static_cast<unsigned>(prbs_polynomials.size());
}

inline std::uint32_t next_register(std::uint32_t state, unsigned order, unsigned middle_tap)
{
    const std::uint32_t bit = ((state >> (order - 1)) ^ (state >> (middle_tap - 1))) & 1u;
    return ((state << 1) | bit) & register_mask(order);
}

// Polynomials over GF(2) are words, bit i the coefficient of x^i. Every
// stage repeats the new bits, so the register n steps on is the XOR of the
// register n - m steps on and the register now: x^n = x^(n-m) + 1 for the
// step map x. So j steps are x^j reduced by that rule, evaluated at x.

// a squared: over GF(2) squaring spreads the bits, x^i going to x^(2i).
inline std::uint64_t spread_bits(std::uint32_t a)
{
    std::uint64_t x = a;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFu;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Fu;
    x = (x | (x << 2)) & 0x3333333333333333u;
    x = (x | (x << 1)) & 0x5555555555555555u;
    return x;
}

// Each pass rewrites x^(n+i) as x^(n-m+i) + x^i, lowering the degree by m.
inline std::uint32_t reduce(std::uint64_t p, prbs_polynomial polynomial)
{
    const unsigned n = polynomial.order;
    while (p >> n) {
        const std::uint64_t high = p >> n;
        p = (p & register_mask(n)) ^ high ^ (high << (n - polynomial.middle_tap));
    }
    return static_cast<std::uint32_t>(p);
}

// x^steps reduced, by squaring and multiplying by x from the top bit down.
std::uint32_t x_to_the(std::uint64_t steps, prbs_polynomial polynomial)
{
    std::uint32_t result = 1;
    for (int bit = 63; bit >= 0; --bit) {
        result = reduce(spread_bits(result), polynomial);
        if ((steps >> bit) & 1u)
            result = reduce(std::uint64_t{result} << 1, polynomial);
    }
    return result;
}

} // namespace

bool prbs_order_known(unsigned order)
{
    return prbs_index(order) < prbs_polynomials.size();
}

bool prbs_state_valid(unsigned order, std::uint32_t state)
{
    return state != 0 && (state & ~register_mask(order)) == 0;
}

std::uint32_t prbs_state_after(unsigned order, std::uint32_t state, std::uint64_t steps)
{
    const prbs_polynomial polynomial = prbs_polynomials[prbs_index(order)];
    const std::uint64_t period = (std::uint64_t{1} << order) - 1;
    const std::uint32_t picks = x_to_the(steps % period, polynomial);
    // The sum of the registers i steps on, for each x^i the power holds.
    std::uint32_t image = 0;
    for (unsigned i = 0; i < order; ++i) {
        image ^= state & (0u - ((picks >> i) & 1u));
        state = next_register(state, polynomial.order, polynomial.middle_tap);
    }
    return image;
}

void fill_prbs(unsigned order, std::uint32_t state, unsigned samples_per_symbol,
               std::uint64_t first_sample, double* real, std::size_t count)
{
    if (count == 0)
        return;
    const prbs_polynomial polynomial = prbs_polynomials[prbs_index(order)];
    const std::uint64_t per_symbol = samples_per_symbol == 0 ? 1 : samples_per_symbol;
    const std::uint32_t start = state == 0 ? register_mask(order) : state;
    std::uint32_t current = prbs_state_after(order, start, first_sample / per_symbol);
    // A bit 0 gives 1.0 - 0.0, a 1 gives 1.0 - 2.0: no branch on the bit.
    if (per_symbol == 1) {
        for (std::size_t k = 0; k < count; ++k) {
            current = next_register(current, polynomial.order, polynomial.middle_tap);
            real[k] = 1.0 - 2.0 * static_cast<double>(current & 1u);
        }
        return;
    }
    // A block may begin inside a symbol: its first symbol is shorter.
    std::uint64_t left_in_symbol = per_symbol - first_sample % per_symbol;
    std::size_t k = 0;
    while (k < count) {
        current = next_register(current, polynomial.order, polynomial.middle_tap);
        const double symbol = 1.0 - 2.0 * static_cast<double>(current & 1u);
        const std::size_t run =
            left_in_symbol < count - k ? static_cast<std::size_t>(left_in_symbol) : count - k;
        for (std::size_t i = 0; i < run; ++i)
            real[k + i] = symbol;
        k += run;
        left_in_symbol = per_symbol;
    }
}
