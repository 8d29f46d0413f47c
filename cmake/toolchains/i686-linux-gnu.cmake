# SPDX-License-Identifier: MIT
# Cross build for i686 Linux with Debian's g++-i686-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(cross_qemu i386)
# The sine and cosine family of this host's C library (fma or no-fma),
# which tests/cross_check.sh forces on the native reference.
set(cross_sine_family no-fma)
# qemu-i386 never returns from pthread_create in a dynamically linked
# program on this host (a static one starts its threads), so the programs
# run under it are linked statically: mksignal's threads are tried too.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
