#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package twice from clean clones of HEAD in different
# directories and checks that the two are byte-identical, that lintian
# finds nothing, that hardening-check finds every hardening feature in both
# programs, and that the package installs with apt-get, runs from /usr/bin
# against the published sums, has its man pages, and that a purge after
# running the converters, and one without, leaves none of its files or
# directories behind.
# Usage: tests/debian_package.sh   (as root; leaves the .deb files in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for build in first second; do
    git clone -q "$PWD" "$scratch/$build/mksignal"
    (cd "$scratch/$build/mksignal" && dpkg-buildpackage -us -uc -b >../build.log 2>&1) || {
        tail -n 40 "$scratch/$build/build.log"
        exit 1
    }
done
package=$(cd "$scratch/first" && ls mksignal_*.deb | grep -v dbgsym)
for deb in "$scratch"/first/*.deb; do
    cmp "$deb" "$scratch/second/$(basename "$deb")"
done
echo "reproducible: $(cd "$scratch/first" && ls ./*.deb | tr '\n' ' ')identical in both builds"

lintian_report=$(lintian --pedantic "$scratch"/first/*.changes 2>&1 | grep -v 'running with root privileges' || true)
if [[ -n $lintian_report ]]; then
    echo "$lintian_report"
    echo "lintian is not clean"
    exit 1
fi
echo "lintian: no error, warning or pedantic tag"

root="$scratch/unpacked"
dpkg -x "$scratch/first/$package" "$root"
for program in mkphasor mkgate mksignal; do
    report=$(hardening-check "$root/usr/bin/$program" || true)
    for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
        "Read-only relocations" "Immediate binding" "Stack clash protection" \
        "Control flow integrity"; do
        # Stack clash protection shows only in a frame large enough to probe.
        if ! grep -q "^ $feature: yes" <<<"$report" \
            && ! { [[ $feature == "Stack clash protection" ]] \
                && grep -q "^ $feature: unknown, no -fstack-clash-protection instructions found" <<<"$report"; }; then
            echo "$report"
            echo "$program lacks: $feature"
            exit 1
        fi
    done
    if [[ $(grep -c '^ [A-Z].*: ' <<<"$report") != 7 ]]; then
        echo "$report"
        echo "hardening-check reports items this script does not know"
        exit 1
    fi
done
echo "hardening-check: every feature in the three programs"

# The installed README names only what is installed.
readme=$(find "$root/usr/share/doc/mksignal" -name 'README.md*')
if zcat -f "$readme" | grep -n -E 'docs/|tests/|bench/|\.png|\(LICENSE\)'; then
    echo "the installed README names files that are not installed"
    exit 1
fi
echo "installed README: only installed paths"

mkdir -p build
cp "$scratch"/first/*.deb build/

install_package() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y "./build/$package" >/dev/null
}

# Purges the package (HOW says what ran before) and fails if the purge
# failed or warned, or left any of the package's files or directories.
purge_package() {
    local how=$1 installed purge_log path left=0
    installed=$(dpkg-query -L mksignal)
    if ! purge_log=$(DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y mksignal 2>&1); then
        echo "$purge_log"
        echo "the purge $how failed"
        exit 1
    fi
    if grep -i 'warning' <<<"$purge_log"; then
        echo "the purge $how warned"
        exit 1
    fi
    # Whatever the package listed and is still there must belong to another
    # package (/usr/bin, /usr/share/doc and the like).
    while read -r path; do
        if [[ $path != /. && -e $path ]] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
            echo "left after the purge $how: $path"
            find "$path" -maxdepth 2 | head -n 5
            left=1
        fi
    done <<<"$installed"
    ((left == 0))
}

# Installed and purged at once: nothing has written beside the converters.
install_package
purge_package "with the converters never run"

install_package
# As a user runs them: root's Python writes its byte-code cache beside the
# converters unless told not to, and the purge must take that away too.
env -u PYTHONDONTWRITEBYTECODE \
    python3 tests/examples_test.py /usr/bin/mkphasor /usr/bin/mkgate /usr/share/doc/mksignal/examples
test -d /usr/share/doc/mksignal/examples/__pycache__
man -w mkphasor
man -w mkgate
man -w mksignal
test -f /usr/share/bash-completion/completions/mksignal
printf '50\n1000\n' | /usr/bin/mkphasor 1024 "$scratch/tone.dat" >/dev/null
/usr/bin/mksignal tone -n 1024 -f 50 -r 1k -o "$scratch/door.dat"
cmp "$scratch/tone.dat" "$scratch/door.dat"
purge_package "after the converters ran"
echo "installed, ran, purged with nothing left, and purged unused: $package"
