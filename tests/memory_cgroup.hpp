// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A child of this process's own memory cgroup (v1 or v2, whichever the
// machine has) whose memory and swap together are limited to limit bytes,
// removed when the object goes. Where none can be made (not root, no
// memory controller to enable, swap that cannot be limited), directory is
// empty and reason says why.
struct memory_cgroup {
    explicit memory_cgroup(unsigned long long limit);
    ~memory_cgroup();
    memory_cgroup(const memory_cgroup&) = delete;
    memory_cgroup& operator=(const memory_cgroup&) = delete;

    // The most memory the cgroup's processes have held at once, in bytes.
    unsigned long long peak() const;
    // Sets the limit of memory and swap together anew; false if refused.
    bool set_limit(unsigned long long limit) const;
    // Moves the calling process into the cgroup.
    bool join() const;
    // The type of the hierarchy's file system: "cgroup" (v1) or "cgroup2".
    std::string mount_type() const;

    std::string directory;
    std::string mount_point; // of the hierarchy the directory lies in
    std::string reason;
};

// The path of this process's cgroup in v1's hierarchy that holds the
// controller ("memory", "cpu"), or in v2's for "".
std::string own_cgroup_path(const std::string& controller);

// The machine's physical memory and swap, in bytes (0 when unknown).
struct machine_sizes {
    unsigned long long ram;
    unsigned long long swap;
};
machine_sizes machine_memory();
