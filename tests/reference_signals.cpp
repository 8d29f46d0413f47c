// SPDX-License-Identifier: MIT
#include "reference_signals.hpp"

#include <cmath>

void reference_phasor(double test_frequency, double sampling_frequency, std::size_t samples,
                      std::vector<double>* real, std::vector<double>* imag)
{
    const double two_pi = 6.283185307179586;
    real->assign(samples, 0.0);
    imag->assign(samples, 0.0);
    const double interval = 1.0 / sampling_frequency;
    double time = 0.0;
    for (std::size_t k = 0; k < samples; ++k) {
        const double phase = test_frequency * time * two_pi;
        (*real)[k] = std::sin(phase);
        (*imag)[k] = -std::cos(phase);
        time += interval;
    }
}

void reference_gate(double pulse_width, double sampling_time, std::size_t samples,
                    std::vector<double>* real, std::vector<double>* imag)
{
    real->assign(samples, 0.0);
    imag->assign(samples, 0.0);
    double time = 0.0;
    for (std::size_t k = 0; k < samples; ++k) {
        (*real)[k] = time < pulse_width ? 1.0 : 0.0;
        time += sampling_time;
    }
}
