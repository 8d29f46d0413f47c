// SPDX-License-Identifier: MIT
#include "common/memory_bound.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

unsigned long long saturating_sum(unsigned long long a, unsigned long long b)
{
    return a > no_memory_limit - b ? no_memory_limit : a + b;
}

unsigned long long smaller(unsigned long long a, unsigned long long b)
{
    return a < b ? a : b;
}

// Texts longer than this are no file of the kernel's but a broken or
// hostile set-up, and are not read.
constexpr std::size_t longest_text = std::size_t{16} << 20;

// The rest of an open file, NUL-terminated, in memory of its own; nullptr
// when it cannot be read (*out_of_memory set when memory ran out).
char* read_rest(int file, bool* out_of_memory)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::size_t length = 0;
    for (;;) {
        if (length + 1 >= size) {
            if (size >= longest_text) {
                std::free(text);
                return nullptr;
            }
            size = size == 0 ? 4096 : 2 * size;
            char* larger = static_cast<char*>(std::realloc(text, size));
            if (larger == nullptr) {
                std::free(text);
                *out_of_memory = true;
                return nullptr;
            }
            text = larger;
        }
        const ssize_t count = read(file, text + length, size - 1 - length);
        if (count == 0) {
            text[length] = '\0';
            return text;
        }
        if (count < 0) {
            std::free(text);
            return nullptr;
        }
        length += static_cast<std::size_t>(count);
    }
}

} // namespace

// A FIFO, a device or a directory in the place of the file is left at once:
// opening without blocking and looking before reading never waits for a
// writer or reads without end. One file is open at a time, so one free
// descriptor is enough.
char* read_text(const char* path, bool* short_of_resources)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
            *short_of_resources = true;
        return nullptr;
    }
    struct stat status;
    char* text = nullptr;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode))
        text = read_rest(file, short_of_resources);
    close(file);
    return text;
}

namespace {

// A stretch of a text.
struct text_span {
    const char* start;
    std::size_t length;
};

bool same(text_span span, const char* word)
{
    return span.length == std::strlen(word) && std::memcmp(span.start, word, span.length) == 0;
}

// Takes the field before the next separator off the front of *rest; false,
// leaving *rest alone, when no separator follows.
bool split_off(text_span* rest, char separator, text_span* field)
{
    const void* end = std::memchr(rest->start, separator, rest->length);
    if (end == nullptr)
        return false;
    field->start = rest->start;
    field->length = static_cast<std::size_t>(static_cast<const char*>(end) - rest->start);
    rest->start += field->length + 1;
    rest->length -= field->length + 1;
    return true;
}

// The line at *cursor, which moves past it; false at the end of the text.
bool next_line(const char** cursor, text_span* line)
{
    if (**cursor == '\0')
        return false;
    const char* end = std::strchr(*cursor, '\n');
    line->start = *cursor;
    line->length = end == nullptr ? std::strlen(*cursor) : static_cast<std::size_t>(end - *cursor);
    *cursor += line->length + (end == nullptr ? 0 : 1);
    return true;
}

// True when the comma-separated list holds the word.
bool list_holds(text_span list, const char* word)
{
    text_span item;
    while (split_off(&list, ',', &item))
        if (same(item, word))
            return true;
    return same(list, word);
}

// The path of the process in the version's hierarchy (v1's that holds the
// controller), from the lines "id:controllers:path" of /proc/self/cgroup;
// v2's is the line "0::path".
bool own_cgroup_path(cgroup_version version, const char* controller, const char* own_cgroups,
                     text_span* path)
{
    text_span line;
    for (const char* cursor = own_cgroups; next_line(&cursor, &line);) {
        text_span id;
        text_span controllers;
        if (!split_off(&line, ':', &id) || !split_off(&line, ':', &controllers))
            continue;
        const bool wanted = version == cgroup_v2 ? same(id, "0") && controllers.length == 0
                                                 : list_holds(controllers, controller);
        if (wanted) {
            *path = line;
            return true;
        }
    }
    return false;
}

// The root within the hierarchy and the mount point of a line of
// /proc/self/mountinfo,
//   id parent device root mount-point options [tags...] - type source super-options
// when it mounts the version's hierarchy (v1's that holds the controller).
bool hierarchy_mount(cgroup_version version, const char* controller, text_span line,
                     text_span* root, text_span* mount_point)
{
    text_span field;
    if (!split_off(&line, ' ', &field) || !split_off(&line, ' ', &field)
        || !split_off(&line, ' ', &field) || !split_off(&line, ' ', root)
        || !split_off(&line, ' ', mount_point))
        return false;
    do {
        if (!split_off(&line, ' ', &field))
            return false;
    } while (!same(field, "-"));
    text_span type;
    text_span source;
    if (!split_off(&line, ' ', &type) || !split_off(&line, ' ', &source))
        return false;
    return version == cgroup_v2 ? same(type, "cgroup2")
                                : same(type, "cgroup") && list_holds(line, controller);
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// Copies a field of mountinfo to out with the kernel's escapes of a blank,
// a tab, a line end and a backslash (\040, \011, \012, \134) decoded,
// and returns the length copied, never more than the field's.
std::size_t copy_decoded(text_span field, char* out)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < field.length; ++i) {
        const char* at = field.start + i;
        if (*at == '\\' && i + 3 < field.length && is_octal(at[1]) && is_octal(at[2])
            && is_octal(at[3])) {
            out[length++] = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + at[3] - '0');
            i += 3;
        } else {
            out[length++] = *at;
        }
    }
    return length;
}

// Room after a cgroup directory's name for "/" and the longest name of a
// file read there.
constexpr std::size_t name_room = sizeof "/memory.memsw.limit_in_bytes";

// The cgroup at path as the mount of root at mount_point shows it, in
// memory of its own with room for the names of the files read there, or
// nullptr when it lies outside the mounted part.
char* directory_through(text_span path, text_span root, text_span mount_point,
                        std::size_t* top_length, bool* out_of_memory)
{
    const std::size_t longest = root.length > mount_point.length + path.length
        ? root.length
        : mount_point.length + path.length;
    char* directory = static_cast<char*>(std::malloc(longest + name_room));
    if (directory == nullptr) {
        *out_of_memory = true;
        return nullptr;
    }
    // A mount of part of the hierarchy (in a container) shows the cgroups
    // below its root only.
    std::size_t root_length = copy_decoded(root, directory);
    if (root_length == 1 && directory[0] == '/')
        root_length = 0;
    if (path.length < root_length || std::memcmp(path.start, directory, root_length) != 0
        || (path.length > root_length && path.start[root_length] != '/')) {
        std::free(directory);
        return nullptr;
    }
    text_span rest = {path.start + root_length, path.length - root_length};
    if (same(rest, "/"))
        rest.length = 0;
    std::size_t top = copy_decoded(mount_point, directory);
    // A hierarchy mounted at / would give paths starting "//".
    if (top == 1 && directory[0] == '/')
        top = 0;
    std::memcpy(directory + top, rest.start, rest.length);
    directory[top + rest.length] = '\0';
    *top_length = top;
    return directory;
}

} // namespace

char* next_controller_directory(cgroup_version version, const char* controller,
                                const char* own_cgroups, const char** cursor,
                                std::size_t* top_length, bool* out_of_memory)
{
    text_span path;
    if (!own_cgroup_path(version, controller, own_cgroups, &path))
        return nullptr;
    text_span line;
    while (next_line(cursor, &line)) {
        text_span root;
        text_span mount_point;
        if (!hierarchy_mount(version, controller, line, &root, &mount_point))
            continue;
        char* directory = directory_through(path, root, mount_point, top_length, out_of_memory);
        if (directory != nullptr || *out_of_memory)
            return directory;
    }
    return nullptr;
}

char* next_cgroup_directory(cgroup_version version, const char* own_cgroups, const char** cursor,
                            std::size_t* top_length, bool* out_of_memory)
{
    return next_controller_directory(version, "memory", own_cgroups, cursor, top_length,
                                     out_of_memory);
}

namespace {

// The whole text of the file name in directory, whose memory has room for
// it; the directory's name is as it was afterwards.
char* read_text_in(char* directory, const char* name, bool* short_of_resources)
{
    const std::size_t length = std::strlen(directory);
    directory[length] = '/';
    std::memcpy(directory + length + 1, name, std::strlen(name) + 1);
    char* text = read_text(directory, short_of_resources);
    directory[length] = '\0';
    return text;
}

// A figure of bytes: digits, then a line end or nothing. Anything else
// ("max" among it) and a figure beyond 64 bits mean no limit.
unsigned long long figure_of(const char* text)
{
    const char* cursor = text;
    unsigned long long bytes = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        const auto digit = static_cast<unsigned long long>(*cursor - '0');
        if (bytes > (no_memory_limit - digit) / 10)
            return no_memory_limit;
        bytes = bytes * 10 + digit;
    }
    if (cursor == text || (*cursor != '\n' && *cursor != '\0'))
        return no_memory_limit;
    return bytes;
}

// The figure of the file name in directory: no_memory_limit when there is
// no such file or it holds no figure (*short_of_resources set when it
// could not be read for want of a descriptor or of memory).
unsigned long long read_limit(char* directory, const char* name, bool* short_of_resources)
{
    char* text = read_text_in(directory, name, short_of_resources);
    const unsigned long long bytes = text == nullptr ? no_memory_limit : figure_of(text);
    std::free(text);
    return bytes;
}

// The figure after "key " on a line of its own in a text of lines
// "key value", or nullptr.
const char* value_of(const char* text, const char* key)
{
    const std::size_t key_length = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ' ')
            return line + key_length + 1;
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return nullptr;
}

// The limit of memory and swap together that v1 puts on the cgroup of
// directory. The kernel gives the effective figures, the least along the
// hierarchy, in memory.stat (*covers_ancestors set then), even of
// ancestors a container does not show; without them the directory's own
// limits count. memsw counts memory and swap together.
unsigned long long v1_limit(char* directory, unsigned long long machine_swap,
                            bool* covers_ancestors, bool* short_of_resources)
{
    char* stat = read_text_in(directory, "memory.stat", short_of_resources);
    const char* memory_figure =
        stat == nullptr ? nullptr : value_of(stat, "hierarchical_memory_limit");
    unsigned long long memory = 0;
    unsigned long long memory_and_swap = 0;
    if (memory_figure != nullptr) {
        *covers_ancestors = true;
        memory = figure_of(memory_figure);
        const char* both_figure = value_of(stat, "hierarchical_memsw_limit");
        memory_and_swap = both_figure == nullptr ? no_memory_limit : figure_of(both_figure);
    } else {
        memory = read_limit(directory, "memory.limit_in_bytes", short_of_resources);
        memory_and_swap = read_limit(directory, "memory.memsw.limit_in_bytes", short_of_resources);
    }
    std::free(stat);
    return smaller(memory_and_swap, saturating_sum(memory, machine_swap));
}

// v2 limits memory and swap apart; swap that may be used without limit is
// bounded by the machine's.
unsigned long long v2_limit(char* directory, unsigned long long machine_swap,
                            bool* short_of_resources)
{
    const unsigned long long swap = read_limit(directory, "memory.swap.max", short_of_resources);
    return saturating_sum(read_limit(directory, "memory.max", short_of_resources),
                          smaller(swap, machine_swap));
}

// The least limit from directory up to its first top_length characters,
// the mount point: above that the mount shows nothing.
unsigned long long limit_up_from(cgroup_version version, char* directory, std::size_t top_length,
                                 unsigned long long machine_swap, bool* short_of_resources)
{
    unsigned long long limit = no_memory_limit;
    for (;;) {
        bool covers_ancestors = false;
        limit =
            smaller(limit,
                    version == cgroup_v1
                        ? v1_limit(directory, machine_swap, &covers_ancestors, short_of_resources)
                        : v2_limit(directory, machine_swap, short_of_resources));
        char* parent = std::strrchr(directory, '/');
        if (covers_ancestors || parent == nullptr
            || static_cast<std::size_t>(parent - directory) < top_length)
            return limit;
        *parent = '\0';
    }
}

bool is_directory(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The limit on the version's cgroup: the first mount that shows its
// directory counts. One that another mount hides, or a bind mount of some
// other cgroup's directory, does not.
unsigned long long version_limit(cgroup_version version, const char* own_cgroups,
                                 const char* mount_table, unsigned long long machine_swap,
                                 bool* short_of_resources)
{
    const char* cursor = mount_table;
    std::size_t top_length = 0;
    while (char* directory = next_cgroup_directory(version, own_cgroups, &cursor, &top_length,
                                                   short_of_resources)) {
        const bool shown = is_directory(directory);
        const unsigned long long limit = shown
            ? limit_up_from(version, directory, top_length, machine_swap, short_of_resources)
            : no_memory_limit;
        std::free(directory);
        if (shown)
            return limit;
    }
    return no_memory_limit;
}

} // namespace

unsigned long long cgroup_memory_limit(const char* own_cgroups_path, const char* mount_table_path,
                                       unsigned long long machine_swap)
{
    bool short_of_resources = false;
    char* own_cgroups = read_text(own_cgroups_path, &short_of_resources);
    char* mount_table =
        own_cgroups == nullptr ? nullptr : read_text(mount_table_path, &short_of_resources);
    unsigned long long limit = no_memory_limit;
    if (mount_table != nullptr) {
        // A host may have both: v1's memory controller and v2's tree beside it.
        limit = smaller(version_limit(cgroup_v1, own_cgroups, mount_table, machine_swap,
                                      &short_of_resources),
                        version_limit(cgroup_v2, own_cgroups, mount_table, machine_swap,
                                      &short_of_resources));
    }
    std::free(own_cgroups);
    std::free(mount_table);
    return short_of_resources ? 0 : limit;
}

unsigned long long machine_memory_bound(unsigned long long total_ram, unsigned long long total_swap,
                                        unsigned long long unit)
{
    return saturating_sum(total_ram * unit, total_swap * unit);
}

namespace {

// Buffers this small are never refused: reading the bound costs more than
// such a run, and a limit that could not give 1 MiB more than the program
// holds on starting leaves room to run nothing at all.
constexpr unsigned long long small_run_bytes = 1ull << 20;

} // namespace

unsigned long long memory_bound(std::size_t samples)
{
    if (2 * sizeof(double) * static_cast<unsigned long long>(samples) <= small_run_bytes)
        return no_memory_limit;
    unsigned long long bound = no_memory_limit;
    unsigned long long machine_swap = no_memory_limit;
    struct sysinfo machine;
    if (sysinfo(&machine) == 0) {
        machine_swap = static_cast<unsigned long long>(machine.totalswap) * machine.mem_unit;
        bound = machine_memory_bound(machine.totalram, machine.totalswap, machine.mem_unit);
    }
    return smaller(bound,
                   cgroup_memory_limit("/proc/self/cgroup", "/proc/self/mountinfo", machine_swap));
}

namespace {

// What a run holds at its peak beside its buffers, as measured under memory
// cgroups (bench/memory_sweep.sh): page tables of 8 bytes a 4 KiB page, a
// memory file system's tree of the file's pages of about 9 bytes a page,
// together 1/236 of the buffers; the program's own pages, the kernel's for
// the process and the piece being written, about 0.7 MiB. Both are counted
// with room to spare for other kernels and libraries.
constexpr unsigned long long overhead_divisor = 160;
constexpr unsigned long long fixed_overhead = 2ull << 20;

} // namespace

bool machine_can_hold(std::size_t samples, unsigned buffers, unsigned long long bound)
{
    const unsigned long long bytes =
        static_cast<unsigned long long>(samples) * sizeof(double) * buffers;
    return bytes + bytes / overhead_divisor + fixed_overhead <= bound;
}
