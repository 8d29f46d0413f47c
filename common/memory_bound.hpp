// SPDX-License-Identifier: MIT
#pragma once

// A run that needs more memory than the process can be given is not
// refused by the C library: obtaining the buffers succeeds, and the kernel
// ends the process later, in the fill or in the middle of the write, with
// no message and perhaps with the old file already emptied. So the
// programs read what the kernel allows before they obtain the buffers: the
// machine's memory and swap, and the room left under the limits of the
// memory cgroup (v1 or v2) they run in, found through /proc/self/cgroup
// and /proc/self/mountinfo. Only runs whose buffers exceed 1 MiB read any
// of it; smaller ones fit wherever the program could start at all.

#include <cstddef>

// What stands for "no limit".
constexpr unsigned long long no_memory_limit = ~0ull;

// The bound of a run of samples values a buffer: the least of the
// machine's memory and swap and the room left under every limit of the
// process's memory cgroup. no_memory_limit for buffers of 1 MiB or less
// together. 0 when the room cannot be known: a limit file that could not
// be read for want of a free descriptor or of memory (the run would need
// them for its output too), a text too long to be the kernel's, a path too
// long to name, or a cgroup that lies outside every mount of its hierarchy
// (a cgroup namespace without a mount of its own). Memory that others take
// after the check is not foreseen.
unsigned long long memory_bound(std::size_t samples);

// True when buffers buffers of samples values, and what a run needs beside
// them at its peak (the program's own pages, the buffers' page tables, the
// piece being written, a memory file system's bookkeeping for the file),
// fit within bound.
bool machine_can_hold(std::size_t samples, unsigned buffers, unsigned long long bound);

// ---- Test seams: memory_bound's parts, with the machine and the texts
// of /proc given, so that both cgroup versions are read on any host ----

// memory_bound on a machine of ram and swap units of unit bytes (as
// sysinfo gives them; no_memory_limit when unknown), with the two files of
// /proc read at the paths given.
unsigned long long memory_bound_of(std::size_t samples, unsigned long long ram,
                                   unsigned long long swap, unsigned long long unit,
                                   const char* own_cgroups_path, const char* mount_table_path);

enum cgroup_version { cgroup_v1, cgroup_v2 };

// ---- Shared with the reading of other cgroup controllers ----

// A walk through the text of /proc/self/mountinfo.
struct cgroup_search {
    const char* cursor;     // what is left of the text
    std::size_t top_length; // the mount point's length in the directory found
    bool outside;           // a mount of the hierarchy showed the cgroup above its root
    bool unknown;           // memory ran out
};

// The next directory where a mount of the version's hierarchy (v1's that
// holds the controller: "memory", "cpu") shows the process's cgroup named
// in the text of /proc/self/cgroup, escapes decoded, in memory of its own
// (the caller frees it); nullptr when no further mount shows it.
char* next_controller_directory(cgroup_version version, const char* controller,
                                const char* own_cgroups, cgroup_search* search);

// The whole text of the regular file at path, NUL-terminated, in memory of
// its own (the caller frees it), or nullptr; *unknown is set when it could
// not be read for want of a descriptor or of memory, or is longer than
// any text of the kernel's (16 MiB).
char* read_text(const char* path, bool* unknown);
