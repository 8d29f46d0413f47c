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

// A linear map of registers over GF(2), one word a column: column i is the
// image of stage i + 1 alone.
struct gf2_matrix {
    std::array<std::uint32_t, 32> column{};
};

constexpr std::uint32_t apply(const gf2_matrix& matrix, std::uint32_t state)
{
    std::uint32_t image = 0;
    // A mask in place of a branch on each bit, which would be a guess.
    for (unsigned i = 0; i < 32; ++i)
        image ^= matrix.column[i] & (0u - ((state >> i) & 1u));
    return image;
}

constexpr gf2_matrix square(const gf2_matrix& matrix)
{
    gf2_matrix result{};
    for (unsigned i = 0; i < 32; ++i)
        result.column[i] = apply(matrix, matrix.column[i]);
    return result;
}

// Step matrix to the powers 2^0 .. 2^30: steps below 2^31 - 1 need no more.
struct jump_table {
    std::array<gf2_matrix, 31> power_of_two_steps{};
};

constexpr jump_table make_jump_table(prbs_polynomial polynomial)
{
    jump_table table{};
    gf2_matrix step{};
    for (unsigned i = 0; i < polynomial.order; ++i) {
        const std::uint32_t stage = std::uint32_t{1} << i;
        const std::uint32_t shifted = (stage << 1) & register_mask(polynomial.order);
        const bool feeds_back = i + 1 == polynomial.order || i + 1 == polynomial.middle_tap;
        step.column[i] = shifted | (feeds_back ? 1u : 0u);
    }
    table.power_of_two_steps[0] = step;
    for (unsigned i = 1; i < table.power_of_two_steps.size(); ++i)
        table.power_of_two_steps[i] = square(table.power_of_two_steps[i - 1]);
    return table;
}

constexpr std::array<jump_table, 7> make_jump_tables()
{
    std::array<jump_table, 7> tables{};
    for (unsigned i = 0; i < prbs_polynomials.size(); ++i)
        tables[i] = make_jump_table(prbs_polynomials[i]);
    return tables;
}

// Built by the compiler: no start-up work, nothing shared that changes.
constexpr std::array<jump_table, 7> jump_tables = make_jump_tables();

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
    const jump_table& table = jump_tables[prbs_index(order)];
    const std::uint64_t period = (std::uint64_t{1} << order) - 1;
    std::uint64_t remaining = steps % period;
    for (unsigned i = 0; remaining != 0; ++i, remaining >>= 1)
        if (remaining & 1u)
            state = apply(table.power_of_two_steps[i], state);
    return state;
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
