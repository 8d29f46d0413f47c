// SPDX-License-Identifier: MIT
#include "mount_namespace.hpp"

#include <sched.h>
#include <sys/mount.h>

bool private_mount_namespace()
{
    static const bool made = unshare(CLONE_NEWNS) == 0
        && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}
