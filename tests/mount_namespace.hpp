// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct mount_namespace {
    bool made;
    std::string reason; // why not, where made is false
};

// Mounts made from now on are this test process's own and vanish with it,
// where made is true. Not where that is not permitted (not root), nor in a
// chroot, whose / is no mount point that could be kept from the host's.
const mount_namespace& private_mount_namespace();

enum fat_mount { fat_mounted, fat_unavailable, fat_image_failed };

// Makes a 16 MiB FAT image at image and mounts it through FUSE at point,
// a folder it makes, in the private mount namespace. fat_unavailable, with
// *reason set, where that cannot be tried here: no namespace, no
// mkfs.vfat or fusefat, programs run under an emulator (which cannot start
// the host's tools), no FUSE; fat_image_failed when the image or its
// folder could not be made.
fat_mount mount_fat(const std::string& image, const std::string& point, std::string* reason);
