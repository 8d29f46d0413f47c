// SPDX-License-Identifier: MIT
#pragma once

// How many threads a run should use by default: the CPUs the process may
// run on, which in a container is often far fewer than the machine has.
// The affinity mask says which CPUs the scheduler may give the process;
// the CPU quota of its cgroup says how much time on them it gets, and a
// quota of 1.5 CPUs keeps 2 threads busy, not 15.

// The most CPUs counted, and the most threads a run takes.
constexpr unsigned most_cpus = 1024;

// The CPUs this process may run on: those of its affinity mask, bounded by
// the least CPU quota of its cgroups (v1 and v2, its own and each above it
// that the mount shows), rounded up; at least 1, at most most_cpus.
unsigned usable_cpu_count();

// The CPUs of the affinity mask; 0 when it cannot be read.
unsigned affinity_cpu_count();

// The CPUs a quota of v2's cpu.max gives ("quota period", each in
// microseconds; "max period" for none), rounded up and at most most_cpus;
// 0 for none and for a text that holds no quota.
unsigned cpus_of_quota_v2(const char* cpu_max_text);

// The same for v1's cpu.cfs_quota_us and cpu.cfs_period_us (-1 for none).
unsigned cpus_of_quota_v1(const char* quota_text, const char* period_text);

// The least quota on the process's cgroups, found through the files at the
// two paths (/proc/self/cgroup, /proc/self/mountinfo) and the first mount of
// each hierarchy that shows the cgroup's directory, from that directory up
// to the mount point. 0 when none sets one or none can be read.
unsigned cgroup_cpu_quota(const char* own_cgroups_path, const char* mount_table_path);
