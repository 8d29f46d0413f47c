#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds both programs for another machine with Debian's cross compiler and
# checks them under qemu-user against the native build: the end-to-end
# suite with the programs launched under the emulator, the published sums,
# and a table of runs compared byte for byte with the native programs.
# Usage: tests/cross_check.sh NATIVE_BUILD_DIRECTORY TRIPLET QEMU_NAME FAMILY
#   e.g. tests/cross_check.sh build/ci-release s390x-linux-gnu s390x fma
# FAMILY is the sine and cosine family the emulated C library gives (fma or
# no-fma); the native reference is forced to the same family.
set -euo pipefail
native=${1:?native build directory}
triplet=${2:?triplet}
qemu=${3:?qemu name}
family=${4:?family}
cd "$(dirname "$0")/.."
cross=$PWD/build/cross-$triplet

cmake -S . -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triplet.cmake" >/dev/null
cmake --build "$cross"

export MKSIGNAL_TEST_LAUNCHER="qemu-$qemu -L /usr/$triplet"
native_environment=()
if [[ $family == no-fma ]]; then
    native_environment=(GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA)
fi

echo "end-to-end suite, programs under qemu-$qemu"
env "${native_environment[@]}" MKSIGNAL_TEST_BINARIES="$cross" "$native/tests/run_test" \
    --gtest_brief=1

echo "output files, programs under qemu-$qemu"
env "${native_environment[@]}" MKSIGNAL_TEST_BINARIES="$cross" "$native/tests/output_file_test" \
    --gtest_brief=1

echo "published sums, $family family"
MKSIGNAL_SINE_FAMILY=$family PYTHONDONTWRITEBYTECODE=1 python3 tests/examples_test.py "$cross/mkphasor" "$cross/mkgate" \
    docs/examples

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
compared=0
while read -r program samples first second; do
    [[ -z $program || $program == \#* ]] && continue
    printf '%s\n%s\n' "$first" "$second" | env "${native_environment[@]}" \
        "$native/$program" "$samples" "$scratch/native.dat" >/dev/null
    printf '%s\n%s\n' "$first" "$second" | $MKSIGNAL_TEST_LAUNCHER "$cross/$program" \
        "$samples" "$scratch/cross.dat" >/dev/null
    if ! cmp "$scratch/native.dat" "$scratch/cross.dat"; then
        echo "FAIL $program $samples $first $second differs from the native build"
        exit 1
    fi
    compared=$((compared + 1))
done <<'END'
# program samples first_answer second_answer
mkgate 16 1 0.1
mkgate 16 0.3 0.1
mkgate 64 0.7 0.01
mkgate 1000 0.999 0.001
mkgate 100 2.9999999999999996 0.03
mkgate 4096 0.1 0.0001
mkgate 64 1e-300 1e-301
mkgate 64 -0.5 -0.1
mkgate 64 0.5 0
mkgate 8 1e999 1
mkgate 300000 0.25 1e-6
mkgate 100000 40000.5 1
mkphasor 1024 50 1000
mkphasor 4099 440 48000
mkphasor 4096 -3.5 44100
mkphasor 2048 12345.678 7
mkphasor 1000 1 -4
mkphasor 300000 1000 48000
mkphasor 64 1e-3 3
mkphasor 70000 0 48000
mkphasor 70000 -0 48000
END
# A file beyond 2 GiB (sparse here) is replaced like any other, also on
# 32-bit hosts.
for program in mkphasor mkgate; do
    truncate -s 3G "$scratch/large.dat"
    if ! printf '50\n1000\n' | $MKSIGNAL_TEST_LAUNCHER "$cross/$program" 16 "$scratch/large.dat" \
        >/dev/null || [[ $(stat -c %s "$scratch/large.dat") != 256 ]]; then
        echo "FAIL $program did not replace a file of 3 GiB"
        exit 1
    fi
done

# mksignal: its suite under the emulator, and every format of a few signals
# byte for byte against the native build on one thread (little-endian on
# every host), made there by three threads into a file and into a pipe.
echo "mksignal suite, under qemu-$qemu"
env "${native_environment[@]}" MKSIGNAL_TEST_BINARIES="$cross" "$native/tests/mksignal_run_test" \
    --gtest_brief=1
while read -r arguments; do
    [[ -z $arguments ]] && continue
    for format in planar cf64 cf32 cs16; do
        # shellcheck disable=SC2086
        env "${native_environment[@]}" "$native/mksignal" $arguments -F $format -j 1 \
            -o "$scratch/native.dat"
        # shellcheck disable=SC2086
        $MKSIGNAL_TEST_LAUNCHER "$cross/mksignal" $arguments -F $format -j 3 -o "$scratch/cross.dat"
        if ! cmp "$scratch/native.dat" "$scratch/cross.dat"; then
            echo "FAIL mksignal $arguments -F $format differs from the native build"
            exit 1
        fi
        # shellcheck disable=SC2086
        if ! $MKSIGNAL_TEST_LAUNCHER "$cross/mksignal" $arguments -F $format -j 3 \
            | cmp "$scratch/native.dat"; then
            echo "FAIL mksignal $arguments -F $format into a pipe differs from the native build"
            exit 1
        fi
        compared=$((compared + 1))
    done
done <<'END'
tone -n 4099 -f 440 -r 48k
tone -n 300k -f 1k -r 48k
pulse -n 70000 -w 1m -t 33n
pulse -n 200001 -w 5m -t 33n
END
# A planar file beyond 8 GiB (sparse) converts whole, also where offsets
# of 32 bits would wrap: its imaginary half starts past 4 GiB and ends past
# 8 GiB. Its first imaginary part is 1, its last sample 0.5 - 0.25i; cs16
# keeps the output at 2 GiB.
# A new file: the one above still holds mkgate's samples.
samples=$(((1 << 29) + 2))
rm -f "$scratch/large.dat"
truncate -s $((16 * samples)) "$scratch/large.dat"
put_binary64() { # offset, the eight bytes as \x escapes
    printf '%b' "$2" | dd of="$scratch/large.dat" bs=1 seek="$1" conv=notrunc status=none
}
put_binary64 $((8 * samples)) '\x00\x00\x00\x00\x00\x00\xf0\x3f'
put_binary64 $((8 * samples - 8)) '\x00\x00\x00\x00\x00\x00\xe0\x3f'
put_binary64 $((16 * samples - 8)) '\x00\x00\x00\x00\x00\x00\xd0\xbf'
ends=$($MKSIGNAL_TEST_LAUNCHER "$cross/mksignal" convert -F cs16 "$scratch/large.dat" |
    { dd bs=4 count=1 status=none | od -An -tx1; tail -c 4 | od -An -tx1; } | tr -d ' \n')
if [[ $ends != 0000ff7f004000e0 ]]; then
    echo "FAIL mksignal convert of a file beyond 8 GiB: first and last samples $ends"
    exit 1
fi
rm -f "$scratch/large.dat"

echo "$triplet: $compared runs identical to the native build, files of 3 GiB replaced"
