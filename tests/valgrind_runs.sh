#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs both programs under valgrind memcheck along a success path and every
# error path. Each run must end with its own status and message, valgrind
# must really have run it and found no error, and on the success path no
# leak either. Usage: tests/valgrind_runs.sh BUILD_DIRECTORY [PROGRAM]
# With PROGRAM (mkphasor, mkgate or mksignal) only that program's runs, so
# that the three can run side by side. Without valgrind it reports itself
# skipped (status 77), unless MKSIGNAL_REQUIRE_VALGRIND is set.
set -uo pipefail
build=${1:?usage: valgrind_runs.sh BUILD_DIRECTORY [PROGRAM]}
only=${2:-}
if ! command -v valgrind >/dev/null; then
    [[ -n ${MKSIGNAL_REQUIRE_VALGRIND:-} ]] && { echo "valgrind not found"; exit 1; }
    echo "skipped: valgrind not found"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0

fail() {
    failed=$((failed + 1))
    echo "FAIL $name: $*"
    sed 's/^/    /' "$scratch/err" "$scratch/valgrind.log"
}

# check NAME EXPECTED_STATUS EXPECTED_MESSAGE LEAKS ADDRESS_LIMIT_KB ANSWERS -- PROGRAM ARGUMENTS...
# With stdout=closed before it, the program starts with standard output closed.
check() {
    name=$1
    local expected=$2 message=$3 leaks=$4 limit=$5 answers=$6
    shift 7
    [[ -n $only && $(basename "$1") != "$only" ]] && return
    local leak_kinds=definite,indirect
    [[ $leaks == strict ]] && leak_kinds=all
    rm -f "$scratch/valgrind.log"
    (
        exec >"$scratch/out"
        [[ $limit != none ]] && ulimit -v "$limit"
        [[ ${stdout:-open} == closed ]] && exec >&-
        # The log through a descriptor of its own: --log-file would open it
        # on a closed standard descriptor and leave that open to the program.
        printf '%b' "$answers" | valgrind --log-fd=9 \
            --leak-check=full --show-leak-kinds=$leak_kinds \
            --errors-for-leak-kinds=$leak_kinds "$@" 2>"$scratch/err" 9>"$scratch/valgrind.log"
    )
    local status=$?
    if ! grep -q 'Memcheck, a memory error detector' "$scratch/valgrind.log" 2>/dev/null; then
        fail "valgrind did not run"
    elif ! grep -q 'ERROR SUMMARY: 0 errors from 0 contexts' "$scratch/valgrind.log"; then
        fail "valgrind found errors"
    elif [[ $status != "$expected" ]]; then
        fail "status $status, expected $expected"
    elif [[ "$(cat "$scratch/err")" != "$(printf '%b' "$message")" ]]; then
        fail "message differs, expected: $message"
    else
        passed=$((passed + 1))
    fi
}

for program in mkphasor mkgate; do
    binary=$build/$program
    answers='0.5\n0.125\n'
    usage="Usage: $program samples output_file\nWhere samples is a power of two"
    check "$program success" 0 "" strict none "$answers" -- "$binary" 1000 "$scratch/out.dat"
    check "$program empty run" 0 "" strict none "$answers" -- "$binary" 0 "$scratch/out.dat"
    check "$program usage" 1 "$usage" loose none "$answers" -- "$binary" 16
    check "$program count range" 1 "$program: Sample count out of range" loose none "$answers" \
        -- "$binary" 2147483648 "$scratch/x.dat"
    check "$program real space" 1 "$program: Out of memory getting real space" loose 2000000 \
        "$answers" -- "$binary" 2147483647 "$scratch/x.dat"
    # Strict: a real buffer not released on this path shows as reachable.
    check "$program imag space" 1 "$program: Out of memory getting imag space" strict 3000000 \
        "$answers" -- "$binary" 200000000 "$scratch/x.dat"
    check "$program create file" 1 "$program: Unable to create write file" loose none "$answers" \
        -- "$binary" 16 "$scratch/missing/x.dat"
    check "$program write file" 1 "$program: Unable to write file" loose none "$answers" \
        -- "$binary" 100000 /dev/full
    # What standard output is, is known only when it is open.
    stdout=closed check "$program standard output closed" 0 "" strict none "$answers" \
        -- "$binary" 16 "$scratch/out.dat"
    check "$program standard output" 1 "$program: Output file is standard output" loose none \
        "$answers" -- "$binary" 16 /dev/stdout
done
# Buffers of more than 1 MiB, mapped from the kernel, and files that end in
# a hole: the pulse's zeros and the real block of a tone of 0 Hz.
check "mkgate holes" 0 "" strict none '0.5\n0.125\n' -- "$build/mkgate" 200000 "$scratch/out.dat"
check "mkphasor holes" 0 "" strict none '0\n48000\n' -- "$build/mkphasor" 200000 \
    "$scratch/out.dat"
check "mkphasor null device" 0 "" strict none '50\n1000\n' -- "$build/mkphasor" 16 /dev/null
check "mkgate empty input" 0 "" strict none "" -- "$build/mkgate" 16 "$scratch/out.dat"
check "mkphasor empty input" 1 "mkphasor: Sampling frequency must not be zero" loose none "" \
    -- "$build/mkphasor" 16 "$scratch/out.dat"
check "mkphasor zero rate" 1 "mkphasor: Sampling frequency must not be zero" loose none \
    '50\n0\n' -- "$build/mkphasor" 16 "$scratch/x.dat"
check "mkphasor phase range" 1 "mkphasor: Phase out of range" loose none '1e999\n1000\n' \
    -- "$build/mkphasor" 16 "$scratch/x.dat"

door=$build/mksignal
tone=(tone -n 1000 -f 50 -r 1k)
for format in planar cf32 cs16; do
    check "mksignal tone $format" 0 "" strict none "" -- "$door" "${tone[@]}" -F $format \
        -o "$scratch/out.dat"
done
check "mksignal pulse sigmf" 0 "" strict none "" -- "$door" pulse -n 1000 -w 1m -t 1u -F cs16 \
    --sigmf -o "$scratch/rec"
check "mksignal convert" 0 "" strict none "" -- "$door" convert -F cf32 "$scratch/out.dat" \
    -o "$scratch/converted"
check "mksignal usage" 2 "mksignal: -n '1.5': not a whole number from 0 to 2147483647" loose none \
    "" -- "$door" tone -n 1.5 -f 1 -r 1 -o "$scratch/x.dat"
# The block engine on three threads: the workers end and their blocks go
# back on success and when a write fails.
check "mksignal threads" 0 "" strict none "" -- "$door" tone -n 200k -f 50 -r 1k -j 3 -F cf32 \
    -o "$scratch/out.dat"
check "mksignal threads write file" 1 "mksignal: Unable to write file: No space left on device" \
    loose none "" -- "$door" tone -n 200k -f 50 -r 1k -j 3 -F cf32 -o /dev/full
check "mksignal create file" 1 "mksignal: Unable to create write file: No such file or directory" loose none "" \
    -- "$door" "${tone[@]}" -F cf32 -o "$scratch/missing/x.dat"
check "mksignal write file" 1 "mksignal: Unable to write file: No space left on device" loose none "" \
    -- "$door" "${tone[@]}" -F cs16 -o /dev/full
check "mksignal phase range" 1 "mksignal: Phase out of range" loose none "" \
    -- "$door" tone -n 8 -f 1e300 -r 1e-300 -o "$scratch/x.dat"
check "mksignal input file" 1 "mksignal: Unable to read input file" loose none "" \
    -- "$door" convert "$scratch/missing.dat" -o "$scratch/x.dat"

echo "valgrind${only:+ ($only)}: $passed passed, $failed failed"
[[ $failed == 0 && $passed != 0 ]]
