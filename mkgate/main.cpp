// SPDX-License-Identifier: MIT
// mkgate: writes a rectangular pulse of a given width, starting at time 0,
// as a complex sample file.
#include "common/generator_run.hpp"
#include "mkgate/gate_fill.hpp"

int main(int argc, char** argv)
{
    const generator_program mkgate = {
        "mkgate",
        "Input The Pulse Width (Seconds) ? ",
        "Input The Sampling Time (Seconds) ? ",
        fill_gate,
        true,
    };
    return generator_run(argc, argv, mkgate);
}
