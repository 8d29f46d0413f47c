// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <vector>

// Plain reference loops, written apart from the programs' fills, with sine
// and cosine called separately.
void reference_phasor(double test_frequency, double sampling_frequency, std::size_t samples,
                      std::vector<double>* real, std::vector<double>* imag);
void reference_gate(double pulse_width, double sampling_time, std::size_t samples,
                    std::vector<double>* real, std::vector<double>* imag);
