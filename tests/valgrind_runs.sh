#!/usr/bin/env bash
# Runs both programs under valgrind memcheck along a success path and every
# error path. Any invalid access fails the run; on the success path so does
# any leak. Usage: tests/valgrind_runs.sh BUILD_DIRECTORY
set -uo pipefail
build=${1:?usage: valgrind_runs.sh BUILD_DIRECTORY}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
valgrind_error=99
passed=0
failed=0

# check NAME EXPECTED_STATUS LEAKS ADDRESS_LIMIT_KB ANSWERS -- PROGRAM ARGUMENTS...
check() {
    local name=$1 expected=$2 leaks=$3 limit=$4 answers=$5
    shift 6
    local leak_kinds=definite,indirect
    [[ $leaks == strict ]] && leak_kinds=all
    local status
    (
        [[ $limit != none ]] && ulimit -v "$limit"
        printf '%b' "$answers" | valgrind -q --error-exitcode=$valgrind_error \
            --leak-check=full --show-leak-kinds=$leak_kinds \
            --errors-for-leak-kinds=$leak_kinds "$@" >"$scratch/out" 2>"$scratch/err"
    )
    status=$?
    if [[ $status == "$expected" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name: status $status, expected $expected"
        cat "$scratch/err"
    fi
}

for program in mkphasor mkgate; do
    binary=$build/$program
    answers='0.5\n0.125\n'
    check "$program success" 0 strict none "$answers" -- "$binary" 1000 "$scratch/out.dat"
    check "$program empty run" 0 strict none "$answers" -- "$binary" 0 "$scratch/out.dat"
    check "$program usage" 1 loose none "$answers" -- "$binary" 16
    check "$program count range" 1 loose none "$answers" -- "$binary" 2147483648 "$scratch/x.dat"
    check "$program real space" 1 loose 2000000 "$answers" -- "$binary" 2147483647 "$scratch/x.dat"
    check "$program imag space" 1 loose 3000000 "$answers" -- "$binary" 200000000 "$scratch/x.dat"
    check "$program create file" 1 loose none "$answers" -- "$binary" 16 "$scratch/missing/x.dat"
    check "$program write file" 1 loose none "$answers" -- "$binary" 100000 /dev/full
    check "$program empty input" "$([[ $program == mkgate ]] && echo 0 || echo 1)" loose none "" \
        -- "$binary" 16 "$scratch/out.dat"
done
check "mkphasor zero rate" 1 loose none '50\n0\n' -- "$build/mkphasor" 16 "$scratch/x.dat"
check "mkphasor phase range" 1 loose none '1e999\n1000\n' -- "$build/mkphasor" 16 "$scratch/x.dat"

echo "valgrind: $passed passed, $failed failed"
[[ $failed == 0 ]]
