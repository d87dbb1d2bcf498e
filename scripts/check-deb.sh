#!/usr/bin/env bash
# Checks the Debian package made by `cpack -G DEB`, by hand (it needs root and the network):
#   bash scripts/check-deb.sh build/qwbook_*.deb [CHROOT]
# 1. Its files are the ones `cmake --install` puts in their freedesktop places.
# 2. Every library the two programs load (ldd) comes from a package the .deb depends on, or from
#    one of those packages' own dependencies.
# 3. With CHROOT (a clean Debian 12 made by `debootstrap --variant=minbase bookworm CHROOT`):
#    `apt install ./qwbook_*.deb` there pulls the dependencies, both programs run (a book is made
#    and its thumbnail drawn, the window starts offscreen), and `apt purge` leaves no file behind.
set -euo pipefail

deb=$(realpath "$1")
chroot_dir=${2:-}
fail() { echo "check-deb: FAIL: $*" >&2; exit 1; }

expected="./usr/bin/qwbook
./usr/bin/qwbook-cli
./usr/share/applications/qwbook.desktop
./usr/share/bash-completion/completions/qwbook-cli
./usr/share/icons/hicolor/128x128/apps/qwbook.png
./usr/share/icons/hicolor/16x16/apps/qwbook.png
./usr/share/icons/hicolor/24x24/apps/qwbook.png
./usr/share/icons/hicolor/256x256/apps/qwbook.png
./usr/share/icons/hicolor/32x32/apps/qwbook.png
./usr/share/icons/hicolor/48x48/apps/qwbook.png
./usr/share/icons/hicolor/64x64/apps/qwbook.png
./usr/share/man/man1/qwbook-cli.1.gz
./usr/share/man/man1/qwbook.1.gz
./usr/share/mime/packages/qwbook.xml
./usr/share/thumbnailers/qwbook.thumbnailer"
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
[ "$files" = "$expected" ] || fail "contents differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"
echo "contents: $(echo "$files" | wc -l) files, as installed"

# Every library a program names (NEEDED) must come from a package the .deb depends on; the
# libraries those load in turn (the rest of ldd's list) come with those packages.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | sort -u)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
for program in qwbook qwbook-cli; do
    binary="$work/usr/bin/$program"
    ldd "$binary" | grep -q 'not found' && fail "$program: $(ldd "$binary" | grep 'not found')"
    for needed in $(objdump -p "$binary" | awk '/NEEDED/ {print $2}'); do
        lib=$(ldd "$binary" | awk -v n="$needed" '$1 == n {print $3} $1 ~ "/" n "$" {print $1}' | head -1)
        [ -n "$lib" ] || fail "$program needs $needed, which ldd does not find"
        pkg=$(dpkg -S "$(realpath "$lib")" 2>/dev/null | head -1 | cut -d: -f1 || true)
        [ -n "$pkg" ] || pkg=$(dpkg -S "$lib" 2>/dev/null | head -1 | cut -d: -f1 || true)
        [ -n "$pkg" ] || fail "$program needs $lib, which no package provides"
        echo "$depends" | grep -qx "$pkg" || fail "$program needs $lib from $pkg, which the package does not depend on"
    done
    echo "$program: $(objdump -p "$binary" | grep -c NEEDED) libraries named, all from the dependencies; ldd resolves all $(ldd "$binary" | grep -c '=>')"
done

[ -n "$chroot_dir" ] || exit 0
[ "$(id -u)" -eq 0 ] || fail "the chroot check needs root"
mounted=()
cleanup() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
for m in proc sys dev; do
    mount --bind "/$m" "$chroot_dir/$m" && mounted+=("$chroot_dir/$m")
done
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
cp "$deb" "$chroot_dir/tmp/"
name=$(basename "$deb")
in_chroot() { chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
in_chroot apt-get update -q >/dev/null
before=$(in_chroot find / -xdev -path /proc -prune -o -path /var -prune -o -path /tmp -prune -o -print | sort)
in_chroot apt-get install -y -q --no-install-recommends "/tmp/$name" >"$work/install.log" 2>&1 ||
    { tail -20 "$work/install.log"; fail "apt install ./$name failed"; }
echo "installed in a clean Debian 12 with $(grep -c '^Setting up' "$work/install.log") packages set up"
in_chroot qwbook-cli --help >/dev/null || fail "qwbook-cli does not run"
in_chroot sh -c 'cd /tmp && qwbook-cli new t.qwb >/dev/null && qwbook-cli thumbnail t.qwb t.png --size 64 && test -s t.png' ||
    fail "qwbook-cli cannot make a book and its thumbnail"
in_chroot sh -c 'QT_QPA_PLATFORM=offscreen timeout 5 qwbook /tmp/t.qwb; test $? -eq 124' ||
    fail "qwbook does not start (offscreen)"
echo "both programs run: a book, its thumbnail, the window for 5 s"
in_chroot apt-get purge -y -q qwbook >/dev/null
in_chroot apt-get autoremove --purge -y -q >/dev/null
after=$(in_chroot find / -xdev -path /proc -prune -o -path /var -prune -o -path /tmp -prune -o -print | sort)
left=$(comm -13 <(echo "$before") <(echo "$after") | grep -i qwbook || true)
[ -z "$left" ] || fail "files left after purge:"$'\n'"$left"
echo "removed cleanly: no qwbook file is left"
