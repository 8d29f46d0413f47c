#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion offers every command, each command's own options and
# no other's, nothing after an option that takes a number, and the formats
# after -F.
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
    echo " ${COMPREPLY[*]} "
}

# expect WORDS_THAT_MUST_BE_OFFERED WORDS_THAT_MUST_NOT -- COMPLETED WORDS...
expect()
{
    local wanted=$1 unwanted=$2
    shift 3
    local got word
    got=$(offers "$@")
    for word in $wanted; do
        [[ $got == *" $word "* ]] || { echo "completing [$*]: $word missing from [$got]"; failures=$((failures + 1)); }
    done
    for word in $unwanted; do
        [[ $got != *" $word "* ]] || { echo "completing [$*]: $word offered in [$got]"; failures=$((failures + 1)); }
    done
}

# Every command --help lists is offered first.
commands=$("$program" --help | awk '/^Usage:/ { usage = 1 } /^$/ { usage = 0 }
    usage { sub(/^Usage:/, ""); if ($1 == "mksignal" && $2 !~ /^-/) print $2 }')
expect "$commands --help --version" "" -- ""
expect "tone" "pulse convert" -- "to"
expect "--frequency --rate --samples --format --threads --quiet --output" "--width --interval" -- tone --
expect "--width --interval --samples --threads" "--frequency --rate" -- pulse --
expect "--format --rate --sigmf --threads --quiet --output" "--samples --width" -- convert --
expect "" "-n --samples" -- tone -f ""
expect "" "-n --samples" -- pulse --interval ""
expect "cf64 cf32 cs16" "planar" -- pulse -F c
expect "" "-n --samples" -- sine -
((failures == 0))
