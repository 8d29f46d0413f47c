#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion offers what the program's own --help lists: every
# command, each command's own options and no other's, nothing after an
# option that takes a number, the formats after -F.
# Usage: completion_test.sh COMPLETION_SCRIPT MKSIGNAL
set -u
source "$1"
program=$2
failures=0

offers()
{
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _mksignal
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    echo
}

expect()
{
    local want=$1
    shift
    local got
    want=$(printf '%s\n' $want | sort | tr '\n' ' ')
    got=$(offers "$@")
    if [[ $got != "$want" ]]; then
        echo "completing [$*]: want [$want], got [$got]"
        failures=$((failures + 1))
    fi
}

expect "tone pulse convert --help --version" ""
expect "tone" "to"
expect "--frequency --rate --samples --format --sigmf --threads --quiet --output --help" tone --
expect "--width --interval --samples --format --sigmf --threads --quiet --output --help" pulse --
expect "--format --rate --sigmf --threads --quiet --output --help" convert --
expect "" tone -f ""
expect "" pulse --interval ""
expect "cf64 cf32 cs16" pulse -F c
expect "" sine -
((failures == 0))
