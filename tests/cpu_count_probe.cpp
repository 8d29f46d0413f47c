// SPDX-License-Identifier: MIT
// Prints the CPUs a run may use, as the thread count's default sees them,
// so that tests can look from outside under taskset and cgroup quotas.
#include <cstdio>

#include "mksignal/cpu_count.hpp"

int main()
{
    std::printf("%u\n", usable_cpu_count());
    return 0;
}
