# SPDX-License-Identifier: MIT
# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
set(cross_qemu aarch64)
# The sine and cosine family of this host's C library (fma or no-fma),
# which tests/cross_check.sh forces on the native reference.
set(cross_sine_family fma)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
