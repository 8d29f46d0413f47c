// SPDX-License-Identifier: MIT
#pragma once

// A run that needs more memory than the process can ever be given is not
// refused by the C library: obtaining the buffers succeeds, and the kernel
// ends the process later, in the fill or in the middle of the write, with
// no message and perhaps with the old file already emptied. So the
// programs read what the kernel allows before they obtain the buffers: the
// machine's memory and swap, and the limits of the memory cgroup (v1 or
// v2) they run in, found through /proc/self/cgroup and
// /proc/self/mountinfo. Only runs whose buffers exceed 1 MiB read any of
// it; smaller ones fit wherever the program could start at all.

#include <cstddef>

// What stands for "no limit".
constexpr unsigned long long no_memory_limit = ~0ull;

// The bound of a run of samples values a buffer: the least of the
// machine's memory and swap and every limit of the process's memory
// cgroup. no_memory_limit for buffers of 1 MiB or less together. 0 when a
// limit file could not be read for want of a free descriptor or of memory:
// the run would need that descriptor for its output file too, and a bound
// that cannot be known must not pass for "no limit".
unsigned long long memory_bound(std::size_t samples);

// True when buffers buffers of samples values, and what a run needs beside
// them at its peak (the program's own pages, the buffers' page tables, the
// piece being written, a memory file system's bookkeeping for the file),
// fit within bound.
bool machine_can_hold(std::size_t samples, unsigned buffers, unsigned long long bound);

// The machine's physical memory and swap together, from the figures
// sysinfo gives in units of unit bytes.
unsigned long long machine_memory_bound(unsigned long long total_ram, unsigned long long total_swap,
                                        unsigned long long unit);

enum cgroup_version { cgroup_v1, cgroup_v2 };

// The next directory, after *cursor in the text of /proc/self/mountinfo,
// where a mount of the version's hierarchy shows the process's cgroup named
// in the text of /proc/self/cgroup; the mount point, escapes decoded, is
// its first *top_length characters. Returns memory of its own (the caller
// frees it) and moves *cursor past that mount's line, or nullptr when no
// further mount shows the cgroup or memory ran out (*out_of_memory set).
char* next_cgroup_directory(cgroup_version version, const char* own_cgroups, const char** cursor,
                            std::size_t* top_length, bool* out_of_memory);

// next_cgroup_directory for v1's hierarchy that holds the controller
// ("memory", "cpu"); v2 has one hierarchy for all.
char* next_controller_directory(cgroup_version version, const char* controller,
                                const char* own_cgroups, const char** cursor,
                                std::size_t* top_length, bool* out_of_memory);

// The whole text of the regular file at path, NUL-terminated, in memory of
// its own (the caller frees it); nullptr when there is none or it is longer
// than any file of the kernel's. *short_of_resources is set when the file
// could not be read for want of a descriptor or of memory.
char* read_text(const char* path, bool* short_of_resources);

// The least limit of memory and swap together on the process's memory
// cgroups (v1 and v2), found through the files at the two paths
// (/proc/self/cgroup, /proc/self/mountinfo) and the first mount of each
// hierarchy whose directory for the cgroup exists: v1's effective figures
// from memory.stat, or else the limits of every directory from the
// cgroup's up to the mount point; a cgroup namespace or a mount of part of
// the tree hides what lies above. A swap limit that is missing or "max"
// counts as machine_swap. no_memory_limit when nothing sets one; 0 when a
// file could not be read for want of a descriptor or of memory.
unsigned long long cgroup_memory_limit(const char* own_cgroups_path, const char* mount_table_path,
                                       unsigned long long machine_swap);
