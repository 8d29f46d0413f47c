// SPDX-License-Identifier: MIT
#include "memory_cgroup.hpp"

#include <fstream>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

// The path after "id:controllers:" on the line whose controllers are
// wanted ("memory" for v1, "" for v2).
std::string own_cgroup_path(const std::string& controllers)
{
    // Each line reads "id:controllers:path"; for "memory", the line "5:cpu,memory:/a" gives "/a".
    std::ifstream own("/proc/self/cgroup");
    for (std::string line; std::getline(own, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        // Commas on both sides make the search match whole names, so "memory" is found in
        // "cpu,memory" but not inside a longer name.
        const std::string listed = "," + line.substr(first + 1, second - first - 1) + ",";
        const bool wanted = controllers.empty()
            ? line.compare(0, 3, "0::") == 0
            : listed.find("," + controllers + ",") != std::string::npos;
        if (wanted)
            return line.substr(second + 1);
    }
    // Also reached when the file cannot be opened; the constructor then works directly below the
    // mount point.
    return "";
}

namespace {

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

bool write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // Flushing makes the kernel accept or refuse the value now, so a refusal shows in the stream
    // state; left to the destructor it would go unnoticed.
    out.flush();
    return static_cast<bool>(out);
}

bool machine_has_swap()
{
    return machine_memory().swap != 0;
}

} // namespace

// Tries v1 first and v2 if no v1 child can be made, and ends with either directory or reason set,
// never both.
memory_cgroup::memory_cgroup(unsigned long long limit)
{
    // The process id keeps concurrent test processes apart, the counter several objects within one
    // process.
    static int made_before = 0;
    const std::string name =
        "/mksignal_test_" + std::to_string(getpid()) + "_" + std::to_string(made_before++);
    const std::string v1_mount_point = "/sys/fs/cgroup/memory";
    const std::string v2_mount_point = "/sys/fs/cgroup";
    const std::string v1 = v1_mount_point + own_cgroup_path("memory");
    const std::string v2 = v2_mount_point + own_cgroup_path("");
    std::string made;
    if (exists(v1 + "/memory.limit_in_bytes") && mkdir((v1 + name).c_str(), 0755) == 0) {
        made = v1 + name;
        mount_point = v1_mount_point;
        // A new v1 cgroup starts without limits, so the memory limit goes in first and memsw,
        // which may not lie below it, second.
        const bool swap_limited = exists(made + "/memory.memsw.limit_in_bytes");
        if (!write_text(made + "/memory.limit_in_bytes", std::to_string(limit)))
            reason = "cannot set memory.limit_in_bytes";
        else if (swap_limited
                 && !write_text(made + "/memory.memsw.limit_in_bytes", std::to_string(limit)))
            reason = "cannot set memory.memsw.limit_in_bytes";
        else if (!swap_limited && machine_has_swap())
            reason = "the machine has swap and this cgroup v1 cannot limit it";
    } else if (exists(v2 + "/cgroup.controllers") && mkdir((v2 + name).c_str(), 0755) == 0) {
        made = v2 + name;
        mount_point = v2_mount_point;
        // v2 limits swap separately from memory, so a swap limit of 0 makes memory.max the bound
        // on both. Failing to set it matters only if the machine has swap.
        if (!exists(made + "/memory.max"))
            reason = "the memory controller is not enabled below " + v2
                + " (it cannot be while processes live there)";
        else if (!write_text(made + "/memory.max", std::to_string(limit)))
            reason = "cannot set memory.max";
        else if (!write_text(made + "/memory.swap.max", "0") && machine_has_swap())
            reason = "the machine has swap and memory.swap.max cannot be set";
    } else {
        reason = "no memory cgroup of this process could be given a child (needs root and a "
                 "memory controller)";
    }
    // Only a fully limited cgroup is published; one that failed halfway is removed here, as the
    // destructor looks at directory alone.
    if (reason.empty())
        directory = made;
    else if (!made.empty())
        rmdir(made.c_str());
}

memory_cgroup::~memory_cgroup()
{
    // The kernel refuses to remove a cgroup that still has processes, so they must have ended or
    // left before this.
    if (!directory.empty())
        rmdir(directory.c_str());
}

bool memory_cgroup::set_limit(unsigned long long limit) const
{
    const std::string bytes = std::to_string(limit);
    if (exists(directory + "/memory.max"))
        return write_text(directory + "/memory.max", bytes);
    // memsw may never be below the memory limit: raised first, lowered last.
    const std::string both = directory + "/memory.memsw.limit_in_bytes";
    const bool swap_limited = exists(both);
    // Raising 400 to 500 MiB needs this write first. Lowering 500 to 400 has it refused, which is
    // ignored, and the write after the memory limit's takes effect.
    if (swap_limited)
        write_text(both, bytes);
    return write_text(directory + "/memory.limit_in_bytes", bytes)
        && (!swap_limited || write_text(both, bytes));
}

bool memory_cgroup::join() const
{
    // Uses the caller's own id, so a forked child that calls this moves itself and not its parent.
    return write_text(directory + "/cgroup.procs", std::to_string(getpid()));
}

std::string memory_cgroup::mount_type() const
{
    return exists(directory + "/memory.max") ? "cgroup2" : "cgroup";
}

unsigned long long memory_cgroup::peak() const
{
    // v1 calls it max_usage_in_bytes, v2 peak.
    for (const char* name : {"/memory.max_usage_in_bytes", "/memory.peak"}) {
        std::ifstream figure(directory + name);
        unsigned long long bytes = 0;
        // A missing file fails the extraction too, which moves the loop on to the other version's
        // name.
        if (figure >> bytes)
            return bytes;
    }
    return 0;
}

machine_sizes machine_memory()
{
    struct sysinfo machine;
    if (sysinfo(&machine) != 0)
        return {0, 0};
    // The counts are in units of mem_unit bytes; widening before multiplying avoids overflow where
    // unsigned long has 32 bits.
    return {static_cast<unsigned long long>(machine.totalram) * machine.mem_unit,
            static_cast<unsigned long long>(machine.totalswap) * machine.mem_unit};
}
