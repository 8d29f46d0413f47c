// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdio>

// False when buffers of samples values, held count times over, exceed what
// this process can ever be given: the machine's physical memory and swap
// together, and the limit of its memory cgroup (v1 or v2) with the swap
// that cgroup may use. Such a run could only end in an out-of-memory kill.
bool machine_can_hold(std::size_t samples, unsigned buffers);

// What stands for "no limit".
constexpr unsigned long long no_memory_limit = ~0ull;

enum cgroup_version { cgroup_v1, cgroup_v2 };

// Finds the directory of this process's memory cgroup from the texts of
// /proc/self/cgroup and /proc/self/mountinfo. Writes the directory, whose
// first *top_length characters name the top of the mounted hierarchy.
// Returns false when the process has no such cgroup mounted.
bool memory_cgroup_directory(cgroup_version version, std::FILE* own_cgroups, std::FILE* mount_table,
                             char* directory, std::size_t size, std::size_t* top_length);

// The smallest limit of memory and swap together along the directories
// from directory up to its first top_length characters; a swap limit that
// is missing or "max" counts as the machine's swap. no_memory_limit when
// no directory on the way sets one.
unsigned long long memory_cgroup_limit(cgroup_version version, char* directory,
                                       std::size_t top_length, unsigned long long machine_swap);
