#!/bin/sh
# Installs the packages built in build-deb/ into a clean Debian 12 root, as
# a user would (`apt-get install ./shelvix_*.deb ./shelvix-gui_*.deb`), runs
# the programs there (shelvix -t on a small tree, every --version, the
# window on a virtual display), removes them and checks that nothing of
# theirs is left behind. As root (debootstrap, chroot, mounts).
#
#   tools/debian/check_install.sh [build-deb]
#
# The clean root is made by debootstrap (minbase) with the test's own tools
# (Xvfb, xwininfo) added, and kept as a tarball in SHELVIX_ROOT_CACHE
# (default /var/cache/shelvix-check, outside the clone) under the suite and
# the day: a later check that day unpacks it in seconds, and one that finds
# it broken makes it again. The packages that apt downloads are kept there
# too, so that a second check downloads nothing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)
debs=$(cd "${1:-$root_dir/build-deb}" && pwd)
suite=bookworm
cache="${SHELVIX_ROOT_CACHE:-/var/cache/shelvix-check}"
tarball="$cache/minbase-$suite-$(date -u +%Y%m%d).tar"
root="$debs/root"
. "$root_dir/tools/project_version.sh"
version=$(project_version "$root_dir")

started=$(date +%s)
say() { echo "check_install: $* ($(($(date +%s) - started)) s in)"; }

# The Debian archives that apt on this machine uses for the suite, as
# sources lines, and the first of them, for debootstrap.
sources() {
  apt-cache policy | awk -v suite="$suite" '
    / Packages$/ && $2 ~ /:\/\// { uri = $2; split($3, s, "/"); dist = s[1]; comp = s[2]; next }
    uri != "" && /release / && /o=Debian,/ && comp == "main" && index(dist, suite) == 1 {
      print "deb " uri " " dist " main" }
    { if (!/release /) uri = "" }' | sort -u
}

mounted=""
mount_into() {
  mkdir -p "$root/proc" "$root/dev" "$root/var/cache/apt/archives" "$cache/archives/partial"
  mount -t proc proc "$root/proc"
  mounted="$root/proc"
  mount --bind /dev "$root/dev"
  mounted="$root/dev $mounted"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  mounted="$root/var/cache/apt/archives $mounted"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}
unmount_all() {
  for m in $mounted; do umount "$m" 2>/dev/null || umount -l "$m"; done
  mounted=""
}
# Takes the root away. A check killed before its clean-up leaves its
# mounts: those go first (the host's /dev among them), and rm stays on the
# root's own file system whatever happens.
remove_root() {
  findmnt -rn -o TARGET | grep -F "$root/" | sort -r | while IFS= read -r m; do umount -l "$m"; done
  rm -rf --one-file-system "$root"
}
gui_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  unmount_all
  remove_root
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

make_root_tarball() {
  say "making a clean $suite root (debootstrap --variant=minbase)"
  list=$(sources)
  mirror=$(printf '%s\n' "$list" | awk -v suite="$suite" '$3 == suite { print $2; exit }')
  if [ -z "$mirror" ]; then
    echo "check_install: apt knows no Debian archive for $suite" >&2
    exit 1
  fi
  remove_root
  mkdir -p "$root" "$cache"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$debs/debootstrap.log" 2>&1 || {
    tail -n 20 "$debs/debootstrap.log"
    exit 1
  }
  printf '%s\n' "$list" >"$root/etc/apt/sources.list"
  mount_into
  {
    in_root apt-get -qq update
    in_root apt-get -qq install -y --no-install-recommends xvfb xauth x11-utils
  } >>"$debs/debootstrap.log" 2>&1 || {
    tail -n 20 "$debs/debootstrap.log"
    exit 1
  }
  unmount_all
  rm -f "$cache"/minbase-"$suite"-*.tar
  tar -C "$root" -cf "$tarball.part" --exclude=./proc/* --exclude=./dev/* --exclude=./var/cache/apt/archives/* .
  mv "$tarball.part" "$tarball"
  remove_root
}

unpack_root() {
  remove_root
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball" && chroot "$root" /bin/true
}

# Every path of the root but those that the system itself changes as it
# runs (its caches, logs, apt's lists, dpkg's backups).
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /dev -o -path /sys -o -path /run -o -path /tmp -o -path /var/cache \
    -o -path /var/log -o -path /var/lib/apt -o -name '*-old' \) -prune -o -print | sort
}

if [ ! -f "$tarball" ] || ! unpack_root 2>/dev/null; then
  make_root_tarball
  unpack_root
fi
mount_into
# The root is thrown away after the check: dpkg need not sync each file.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
mkdir -p "$root/tmp/debs" "$root/tmp/home"
cp "$debs"/shelvix_"$version"_*.deb "$debs"/shelvix-gui_"$version"_*.deb "$root/tmp/debs/"
say "a clean $suite root unpacked"
in_root apt-get -qq update
snapshot >"$debs/before.txt"

say "apt-get install ./shelvix_*.deb ./shelvix-gui_*.deb"
in_root sh -c 'apt-get -qq install -y /tmp/debs/shelvix_*.deb /tmp/debs/shelvix-gui_*.deb' >"$debs/install.log" 2>&1 || {
  tail -n 20 "$debs/install.log"
  exit 1
}
failed=0
fail() {
  echo "check_install: $*" >&2
  failed=1
}

for program in shelvix shelvix_convert shelvix_gui; do
  # The first line names the program and its version; the libraries follow.
  shown=$(in_root "$program" --version | head -n 1) || fail "$program --version failed"
  [ "$shown" = "$program $version" ] || fail "$program --version begins \"$shown\", not \"$program $version\""
  in_root man -w "$program" >/dev/null 2>&1 || [ -f "$root/usr/share/man/man1/$program.1.gz" ] ||
    fail "no manual page for $program"
done

# A small tree: one file that a catalogue of its own knows, one unknown.
mkdir -p "$root/tmp/tree/sub"
printf 'a cartridge' >"$root/tmp/tree/sub/game.bin"
printf 'something else' >"$root/tmp/tree/other.bin"
sha1=$(printf 'a cartridge' | sha1sum | cut -d' ' -f1)
printf -- '- Folder name: t\n  Folder longname: t\n  Files:\n  - Name: GAME.ROM\n    Longname: Game.rom\n    sha1: %s\n' \
  "$sha1" >"$root/tmp/cat.yaml"
log=$(in_root shelvix -t -d /tmp/cat.yaml /tmp/tree | sort) || fail "shelvix -t failed"
expected=$(printf 'found: sub/game.bin => GAME.ROM\nnot in database: other.bin\n')
[ "$log" = "$expected" ] || fail "shelvix -t printed:
$log"
log=$(in_root shelvix -t /tmp/tree | sort) || fail "shelvix -t with the built-in catalogue failed"
[ "$log" = "$(printf 'not in database: other.bin\nnot in database: sub/game.bin\n')" ] ||
  fail "shelvix -t with the built-in catalogue printed:
$log"
[ -f "$root/tmp/tree/sub/game.bin" ] || fail "a test run renamed a file"

say "the window under Xvfb"
# The root shares the host's network, and so the X servers' abstract
# sockets, but not its lock files: a display that another server holds
# shows only when Xvfb can't listen, so the next is tried.
display=""
for n in $(seq 171 190); do
  in_root Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$debs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 80); do
    # Answered, and by this Xvfb: one that failed to take the display
    # (another server holds it) has ended by then.
    if in_root env DISPLAY=":$n" xwininfo -root >/dev/null 2>&1 && sleep 0.5 && kill -0 "$xvfb_pid" 2>/dev/null; then
      display=":$n"
      break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.25
  done
  [ -n "$display" ] && break
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || fail "no Xvfb display could be started: $(cat "$debs/xvfb.log")"
# A window that ends at once (once seen: the display refused its first
# connection) is started again, up to three times.
shown=""
for _ in 1 2 3; do
  chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp/home LANG=C.UTF-8 DISPLAY="$display" shelvix_gui >"$debs/gui.log" 2>&1 &
  gui_pid=$!
  for _ in $(seq 120); do
    if in_root env DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"Shelvix for MSX"'; then
      shown=yes
      break
    fi
    kill -0 "$gui_pid" 2>/dev/null || break
    sleep 0.5
  done
  [ -n "$shown" ] && break
  sleep 1
done
[ -n "$shown" ] || fail "the window did not show; its output: $(cat "$debs/gui.log"); Xvfb's: $(cat "$debs/xvfb.log")"
kill "$gui_pid" 2>/dev/null || true
wait "$gui_pid" 2>/dev/null || true
gui_pid=""
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

in_root dpkg -L shelvix shelvix-gui | sort -u >"$debs/files.txt"
rm -rf "$root/tmp/tree" "$root/tmp/cat.yaml"
say "apt-get purge --autoremove shelvix shelvix-gui"
in_root apt-get -qq purge -y --autoremove shelvix shelvix-gui >>"$debs/install.log" 2>&1 || fail "the removal failed"
snapshot >"$debs/after.txt"
# Nothing of the packages is left: none of their files (but the
# directories that were there before), no file that is new since the
# install and names Shelvix, and no file that mentions it (a cache that a
# trigger wrote from the desktop entry or the icons, say). What the
# removal of their dependencies leaves is theirs, and only listed.
for f in $(cat "$debs/files.txt"); do
  [ "$f" = /. ] && continue
  grep -qxF "$f" "$debs/before.txt" && continue
  [ ! -e "$root$f" ] && [ ! -L "$root$f" ] || fail "$f of the packages is still there"
done
left=$(comm -13 "$debs/before.txt" "$debs/after.txt")
ours=$(printf '%s\n' "$left" | grep -i shelvix || true)
[ -z "$ours" ] || fail "left behind after the removal:
$ours"
mentions=$(cd "$root" && grep -rli shelvix --exclude-dir=proc --exclude-dir=dev --exclude-dir=sys --exclude-dir=run \
  --exclude-dir=tmp --exclude-dir=log --exclude-dir=apt --exclude='*-old' . 2>/dev/null || true)
[ -z "$mentions" ] || fail "files that still mention Shelvix after the removal:
$mentions"
[ -z "$left" ] || say "left by the removal of the dependencies (not of these packages):" $left
[ "$failed" = 0 ] && say "installed, run, shown and removed without a trace"
exit "$failed"
