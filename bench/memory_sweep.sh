#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sweeps a memory cgroup's limit across the band just above a run's
# buffers (16 bytes a sample) and what the cgroup holds beside them, and
# shows how each run ends: refused at once with the old file kept, or
# complete with the exact bytes. An out-of-memory kill (status 137) or
# anything else is a failure and makes the script end with status 1.
#
#   bench/memory_sweep.sh [binaries] [steps] [counts...]
#
# binaries: the directory holding mkphasor and mkgate (build/release);
# steps: how many 256 KiB steps above 16 bytes a sample (32, to 8 MiB);
# counts: sample counts (16777216 67108864). BESIDE (default "none") lists
# what the cgroup holds before each run: none, fileN (a tmpfs file of N
# MiB written from inside the cgroup) or procN (a second process holding
# N MiB); with anything beside, only tmpfs is tried. Needs root, a memory
# cgroup (v1 or v2), unshare and python3; every cgroup, mount and process
# it makes goes again.
set -euo pipefail

binaries=$(realpath "${1:-build/release}")
steps=${2:-32}
shift $(($# < 2 ? $# : 2))
counts=("$@")
((${#counts[@]})) || counts=(16777216 67108864)

# The mounts below are this script's own.
if [[ -z ${MEMORY_SWEEP_PRIVATE:-} ]]; then
    MEMORY_SWEEP_PRIVATE=1 exec unshare -m --propagation private "$0" "$binaries" "$steps" "${counts[@]}"
fi

v1_path=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3 }' /proc/self/cgroup)
if [[ -n $v1_path && -e /sys/fs/cgroup/memory$v1_path/memory.limit_in_bytes ]]; then
    parent=/sys/fs/cgroup/memory${v1_path%/}
    version=1
else
    parent=/sys/fs/cgroup$(awk -F: '$1 == 0 { print $3 }' /proc/self/cgroup)
    parent=${parent%/}
    version=2
fi

scratch=$(mktemp -d /var/tmp/memory_sweep.XXXXXX)
group=$parent/memory_sweep_$$
holder=
cleanup() {
    [[ -n $holder ]] && kill "$holder" && wait "$holder" 2>/dev/null
    [[ -d $group ]] && rmdir "$group"
    mountpoint -q "$scratch/tmpfs" && umount "$scratch/tmpfs"
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir "$scratch/tmpfs" "$scratch/disk"
mount -t tmpfs -o size=3g tmpfs "$scratch/tmpfs"

set_limit() {
    if ((version == 1)); then
        echo "$1" >"$group/memory.limit_in_bytes"
        if [[ -e $group/memory.memsw.limit_in_bytes ]]; then
            echo "$1" >"$group/memory.memsw.limit_in_bytes"
        fi
    else
        echo "$1" >"$group/memory.max"
        echo 0 >"$group/memory.swap.max" 2>/dev/null || true
    fi
}

# The bytes that none, fileN or procN hold.
bytes_held() {
    local mebibytes=${1//[a-z]/}
    echo $((${mebibytes:-0} * mebibyte))
}

# A fresh cgroup holding what $2 says (none, fileN, procN), limited to $1
# bytes of memory and swap together.
make_group() {
    mkdir "$group"
    set_limit $((1 << 40))
    local size
    size=$(bytes_held "$2")
    case $2 in
    file*)
        sh -c 'echo $$ >"$1/cgroup.procs" && exec head -c "$2" /dev/zero >"$3"' sh "$group" \
            "$size" "$scratch/tmpfs/earlier.dat"
        ;;
    proc*)
        : >"$scratch/ready"
        sh -c 'echo $$ >"$1/cgroup.procs" && exec python3 -c "$2" "$3"' sh "$group" \
            'import sys, time; b = bytearray(int(sys.argv[1])); print(flush=True); time.sleep(1e6)' \
            "$size" >"$scratch/ready" &
        holder=$!
        until [[ -s $scratch/ready ]]; do sleep 0.01; done
        ;;
    esac
    set_limit "$1"
}

# Empties the cgroup of what make_group put beside the run, and removes it.
remove_group() {
    if [[ -n $holder ]]; then
        kill "$holder"
        wait "$holder" 2>/dev/null || true
        holder=
    fi
    rm -f "$scratch/tmpfs/earlier.dat"
    rmdir "$group"
}

peak_of_group() {
    if ((version == 1)); then cat "$group/memory.max_usage_in_bytes"; else cat "$group/memory.peak"; fi
}

# Runs program count answers target inside a cgroup of limit with beside
# held; sets status, err and peak.
run_limited() {
    local limit=$1 program=$2 count=$3 answers=$4 target=$5 beside=$6
    make_group "$limit" "$beside"
    # The braces keep the shell's own word about a killed child out.
    {
        sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" \
            "$binaries/$program" "$count" "$target" <<<"$answers" >/dev/null 2>"$scratch/err" \
            && status=0 || status=$?
    } 2>/dev/null
    peak=$(peak_of_group)
    remove_group
    err=$(cat "$scratch/err")
}

mebibyte=1048576
read -ra besides <<<"${BESIDE:-none}"
failures=0
printf '%-8s %-9s %-5s %-8s %12s %12s %12s %8s %7s\n' program samples place beside 'peak-16N-B' \
    'refused<=' 'exact>=' killed other
for count in "${counts[@]}"; do
    buffers=$((16 * count))
    for program in mkphasor mkgate; do
        # mkgate's pulse covers every sample, so that its real half is
        # written throughout like mkphasor's.
        if [[ $program == mkphasor ]]; then answers=$'50\n1000'; else answers=$'1\n1e-9'; fi
        reference=$scratch/disk/reference.dat
        "$binaries/$program" "$count" "$reference" <<<"$answers" >/dev/null
        for beside in "${besides[@]}"; do
        held=$(bytes_held "$beside")
        places=(tmpfs disk)
        [[ $beside == none ]] || places=(tmpfs)
        for place in "${places[@]}"; do
            target=$scratch/$place/out.dat
            # The peak of a run with room to spare, the file replacing an
            # old one.
            echo old >"$target"
            run_limited $((buffers + held + 256 * mebibyte)) "$program" "$count" "$answers" \
                "$target" "$beside"
            roomy_peak=$peak
            refused=-1 exact=-1 killed=0 other=0
            for ((step = 0; step <= steps; ++step)); do
                limit=$((buffers + held + step * 256 * 1024))
                echo old >"$target"
                run_limited "$limit" "$program" "$count" "$answers" "$target" "$beside"
                if ((status == 1)) && [[ $err == "$program: Out of memory getting "* ]] \
                    && [[ $(cat "$target") == old ]]; then
                    refused=$step
                elif ((status == 0)) && [[ -z $err ]] && cmp -s "$target" "$reference"; then
                    ((exact >= 0)) || exact=$step
                elif ((status == 137)); then
                    killed=$((killed + 1))
                else
                    other=$((other + 1))
                    echo "limit 16N+$((step * 256)) KiB: status $status, $err" >&2
                fi
            done
            rm -f "$target"
            kib() { if (($1 < 0)); then echo -; else echo "+$(($1 * 256)) KiB"; fi; }
            printf '%-8s %-9s %-5s %-8s %8d KiB %12s %12s %8d %7d\n' "$program" "$count" "$place" \
                "$beside" $(((roomy_peak - buffers - held) / 1024)) "$(kib $refused)" \
                "$(kib $exact)" "$killed" "$other"
            failures=$((failures + killed + other))
        done
        done
        rm -f "$reference"
    done
done
((failures == 0))
