#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves the README's quick start on a freshly made Debian 12 root: makes a
# minimal root with debootstrap, copies a clean clone of HEAD in, takes the
# two command lines of the README's "Quick start" section and then every
# command of its "Installing" section (install, package build, package
# install) from the README itself and runs them inside with chroot, as
# root; then the installed programs and converters run, and the package is
# purged, leaving nothing.
# Usage: tests/fresh_debian.sh   (as root, with debootstrap and the mirror)
# The mirror is the one apt itself uses for bookworm's main component (from
# /etc/apt/sources.list or sources.list.d), or MKSIGNAL_DEBIAN_MIRROR.
# The downloaded base system is kept in MKSIGNAL_DEBOOTSTRAP_CACHE (default
# /var/cache/mksignal) and reused; the root itself is made anew every time.
set -euo pipefail
cd "$(dirname "$0")/.."
mirror=${MKSIGNAL_DEBIAN_MIRROR:-}
if [[ -z $mirror ]]; then
    targets=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Identifier: Packages')
    mirror=$(awk '$2 == "bookworm" && $3 == "main" {print $1; exit}' <<<"$targets")
    mirror=${mirror%/}
fi
if [[ -z $mirror ]]; then
    echo "apt's sources name no bookworm main; set MKSIGNAL_DEBIAN_MIRROR"
    exit 1
fi
cache=${MKSIGNAL_DEBOOTSTRAP_CACHE:-/var/cache/mksignal}
tarball=$cache/bookworm-minbase.tar.gz

# The code blocks of the Quick start section, each a list of lines.
mapfile -t commands < <(python3 - README.md <<'END'
import re, sys
text = open(sys.argv[1]).read()
section = re.search(r"^## Quick start\n(.*?)(?=^## )", text, re.S | re.M).group(1)
blocks = re.findall(r"^```[a-z]*\n(.*?)^```", section, re.S | re.M)
if len(blocks) != 2 or any(block.count("\n") != 1 for block in blocks):
    sys.exit("the Quick start section must hold exactly two code blocks of one line each")
for block in blocks:
    print(block.strip())
END
)
((${#commands[@]} == 2))

# The indented command lines of the Installing section, in order.
mapfile -t installing < <(python3 - README.md <<'END'
import re, sys
text = open(sys.argv[1]).read()
section = re.search(r"^## Installing\n(.*?)(?=^## )", text, re.S | re.M).group(1)
for line in section.splitlines():
    if line.startswith("    ") and line.strip():
        print(line.strip())
END
)
((${#installing[@]} >= 4))

if [[ ! -f $tarball ]]; then
    mkdir -p "$cache"
    debootstrap --variant=minbase --make-tarball="$tarball.part" bookworm "$cache/work" "$mirror"
    mv "$tarball.part" "$tarball"
    rm -rf "$cache/work"
fi

root=$(mktemp -d /var/tmp/fresh_debian.XXXXXX)
chmod 755 "$root" # the root directory of a system, open to every user
cleanup() {
    for mount in dev proc sys; do
        umount -R -l "$root/$mount" 2>/dev/null || true
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" "$mirror" >/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The tests need /proc, /dev/full and pseudo-terminals. The bound trees are
# made slaves, so that nothing done under the root reaches the host's.
mount -t proc proc "$root/proc"
for tree in dev sys; do
    mount --rbind "/$tree" "$root/$tree"
    mount --make-rslave "$root/$tree"
done
git clone -q "$PWD" "$root/root/mksignal"

inside() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c "cd /root/mksignal && $1"
}
for command in "${commands[@]}"; do
    echo "fresh Debian 12 runs: $command"
    inside "$command" 2>&1 | tee "$root/quick_start.log"
    # What a new user sees must hold no warning, none about the optional
    # benchmark library in particular.
    if grep -n 'CMake Warning' "$root/quick_start.log"; then
        echo "the Quick start line printed a CMake warning"
        exit 1
    fi
done
# The Quick start names the sum that shows success.
sum=$(sha256sum "$root/root/mksignal/tone.dat" | cut -d ' ' -f 1)
if ! sed -n '/^## Quick start/,/^## /p' README.md | grep -q "$sum  tone.dat"; then
    echo "tone.dat has the sum $sum, which the Quick start does not show"
    exit 1
fi
echo "both Quick start lines ran on a fresh Debian 12 root, tone.dat as the README shows it"

for command in "${installing[@]}"; do
    echo "fresh Debian 12 runs: $command"
    inside "$command" >"$root/install.log" 2>&1 || { tail -n 30 "$root/install.log"; exit 1; }
done
# cmake --install was undone: the package's programs and pages are the
# ones found, and the converters (run as root, so that Python may write
# its cache beside them) leave nothing behind after a purge.
inside "PATH=/usr/local/sbin:/usr/local/bin:\$PATH # as a root login has it
    test ! -e /usr/local/bin/mkphasor && test ! -e /usr/local/share/man/man1/mkphasor.1
    test \$(command -v mkphasor) = /usr/bin/mkphasor
    test \$(man -w mkphasor) = /usr/share/man/man1/mkphasor.1.gz
    printf '50\n1000\n' | mkphasor 1024 /tmp/tone.dat >/dev/null
    /usr/share/doc/mksignal/examples/to_cf32.py /tmp/tone.dat /tmp/tone.cf32
    test \$(stat -c %s /tmp/tone.cf32) = 8192
    test -f /usr/share/doc/mksignal/README.md.gz
    apt-get purge -y mksignal >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; exit 1; }
    if grep -i warning /tmp/purge.log || test -e /usr/share/doc/mksignal; then exit 1; fi" || {
    echo "after the Installing lines: a copy in /usr/local in front, the package not run, or not purged cleanly"
    exit 1
}
echo "the Installing lines ran too: package built and installed, programs and converters run, purged with nothing left"
