// SPDX-License-Identifier: MIT
#include "mksignal/recording_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct temporary_file {
    char* path; // nullptr once renamed or never made
    char* final_path;
};

constexpr int most_temporaries = 2;
// Written only while the stopping signals are blocked, read by their
// handler: it sees either nothing or a complete name.
temporary_file temporaries[most_temporaries];
int temporary_count = 0;

const int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

// unlink is async-signal-safe; nothing else here is called.
void remove_temporaries()
{
    for (temporary_file& file : temporaries)
        if (file.path != nullptr)
            unlink(file.path);
}

extern "C" void remove_temporaries_at_exit()
{
    remove_temporaries();
}

// The temporaries go, and the signal then ends the process as it would
// have, so that the caller sees it in the exit status.
extern "C" void remove_temporaries_and_stop(int number)
{
    remove_temporaries();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(number, &default_action, nullptr);
    raise(number);
}

sigset_t stopping_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : stopping_signals)
        sigaddset(&set, number);
    return set;
}

void install_cleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(remove_temporaries_at_exit);
    struct sigaction action = {};
    action.sa_handler = remove_temporaries_and_stop;
    action.sa_mask = stopping_set();
    for (const int number : stopping_signals) {
        struct sigaction old;
        if (sigaction(number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(number, &action, nullptr);
    }
}

// mkstemp's template in the directory of final_path: short, whatever the
// final name's length, and hidden, so that no glob of recordings meets it.
char* temporary_template(const char* final_path)
{
    const char* slash = std::strrchr(final_path, '/');
    const std::size_t directory_length =
        slash == nullptr ? 0 : static_cast<std::size_t>(slash - final_path) + 1;
    const char name[] = ".mksignal-XXXXXX";
    char* path = static_cast<char*>(std::malloc(directory_length + sizeof name));
    if (path == nullptr)
        return nullptr;
    std::memcpy(path, final_path, directory_length);
    std::memcpy(path + directory_length, name, sizeof name);
    return path;
}

} // namespace

const char* create_temporary_beside(const char* final_path, int* descriptor)
{
    if (temporary_count == most_temporaries) {
        errno = EMFILE;
        return nullptr;
    }
    install_cleanup();
    // The handler looks at a slot's path only, set once the file exists.
    temporary_file& slot = temporaries[temporary_count];
    slot.final_path = strdup(final_path);
    char* path = temporary_template(final_path);
    if (path == nullptr || slot.final_path == nullptr) {
        std::free(path);
        errno = ENOMEM;
        return nullptr;
    }
    const mode_t mask = umask(0);
    umask(mask);

    // A signal between the creation and the bookkeeping would leave the
    // file behind.
    const sigset_t blocked = stopping_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    const int file = mkostemp(path, O_CLOEXEC);
    const int error = errno;
    // A file system without modes (FAT) refuses to change one; the file
    // then has the mode every file there has, as a plain output would.
    if (file >= 0) {
        (void)fchmod(file, 0666 & ~mask);
        slot.path = path;
        ++temporary_count;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (file < 0) {
        std::free(path);
        errno = error;
        return nullptr;
    }
    *descriptor = file;
    return slot.path;
}

bool rename_temporaries_into_place()
{
    const sigset_t blocked = stopping_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    bool renamed = true;
    int error = 0;
    for (int i = 0; i < temporary_count && renamed; ++i) {
        renamed = rename(temporaries[i].path, temporaries[i].final_path) == 0;
        if (renamed) {
            std::free(temporaries[i].path);
            temporaries[i].path = nullptr;
            std::free(temporaries[i].final_path);
            temporaries[i].final_path = nullptr;
        } else
            error = errno;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return renamed;
}
