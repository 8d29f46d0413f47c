// SPDX-License-Identifier: MIT
// Prints the samples of a noise or PRBS fill as bit patterns in hex, one
// sample a line, for the independent model to compare:
//   noise_prbs_probe noise SEED POWER FIRST COUNT   real and imag
//   noise_prbs_probe add SEED POWER FIRST COUNT     noise added to 0.5 - 0.25j
//   noise_prbs_probe prbs ORDER STATE K FIRST COUNT real only
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mksignal/noise.hpp"
#include "mksignal/prbs.hpp"

namespace {

std::uint64_t bits(double value)
{
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}

std::uint64_t number(const char* text)
{
    return std::strtoull(text, nullptr, 0);
}

int print_noise(char** argv, bool add)
{
    const std::size_t count = number(argv[5]);
    std::vector<double> real(count, add ? 0.5 : 7.0);
    std::vector<double> imag(count, add ? -0.25 : 7.0);
    if (add)
        add_noise(number(argv[2]), std::strtod(argv[3], nullptr), number(argv[4]), real.data(),
                  imag.data(), count);
    else
        fill_noise(number(argv[2]), std::strtod(argv[3], nullptr), number(argv[4]), real.data(),
                   imag.data(), count);
    for (std::size_t k = 0; k < count; ++k)
        std::printf("%016" PRIx64 " %016" PRIx64 "\n", bits(real[k]), bits(imag[k]));
    return 0;
}

int print_prbs(char** argv)
{
    const auto order = static_cast<unsigned>(number(argv[2]));
    if (!prbs_order_known(order))
        return 2;
    const std::size_t count = number(argv[6]);
    std::vector<double> real(count, 7.0);
    fill_prbs(order, static_cast<std::uint32_t>(number(argv[3])),
              static_cast<unsigned>(number(argv[4])), number(argv[5]), real.data(), count);
    for (std::size_t k = 0; k < count; ++k)
        std::printf("%016" PRIx64 "\n", bits(real[k]));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "noise") == 0)
        return print_noise(argv, false);
    if (argc == 6 && std::strcmp(argv[1], "add") == 0)
        return print_noise(argv, true);
    if (argc == 7 && std::strcmp(argv[1], "prbs") == 0)
        return print_prbs(argv);
    std::fputs("usage: noise_prbs_probe noise|add SEED POWER FIRST COUNT\n"
               "       noise_prbs_probe prbs ORDER STATE K FIRST COUNT\n",
               stderr);
    return 2;
}
