// SPDX-License-Identifier: MIT
// mkphasor: writes a complex sinusoid of a test frequency, sampled at a
// sampling frequency, as a complex sample file.
#include "common/generator_run.hpp"
#include "mkphasor/phasor_fill.hpp"

int main(int argc, char** argv)
{
    const generator_program mkphasor = {
        "mkphasor",
        "Input The Test Frequency (Hz) ? ",
        "Input The Sampling Frequency (Hz) ? ",
        fill_phasor,
        false,
    };
    return generator_run(argc, argv, mkphasor);
}
