// SPDX-License-Identifier: MIT
// Prints the CPUs a run may use, as the thread count's default sees them,
// so that tests can look from outside under taskset and cgroup quotas:
//   cpu_count_probe                  the usable CPUs
//   cpu_count_probe BYTES ERROR      the CPUs of the affinity mask, then
//                                    the usable CPUs, with every read of
//                                    the mask into fewer than BYTES bytes
//                                    failing with errno ERROR, as on a
//                                    kernel with more possible CPUs or one
//                                    that refuses the call
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include "mksignal/cpu_count.hpp"

namespace {

bool refuse_small_affinity_reads(unsigned bytes, unsigned error)
{
    // The filter compares the low 32 bits of the size argument.
    const unsigned size_offset =
        offsetof(seccomp_data, args[1]) + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sched_getaffinity, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, size_offset),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, bytes, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        const auto bytes = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
        const auto error = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        if (!refuse_small_affinity_reads(bytes, error))
            return 3;
        std::printf("%u ", affinity_cpu_count());
    }
    std::printf("%u\n", usable_cpu_count());
    return 0;
}
