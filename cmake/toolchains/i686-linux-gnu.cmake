# SPDX-License-Identifier: MIT
# Cross build for i686 Linux with Debian's g++-i686-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(cross_qemu i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
