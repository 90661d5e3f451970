#!/usr/bin/env bash
# The Debian package on a clean system. Builds the package, checks it with lintian
# and its desktop entry, metainfo and manual page with their own validators, then
# installs it with apt into a throw-away minimal Debian root (the release this
# machine runs, from the mirror its apt uses) and there plays it headless: the
# version, a still picture and a 10-frame video, from a folder of the viewer's.
# Purging the package must leave none of its files.
#
#   clean_root.sh SOURCE_DIR CACHE_DIR
#
# CACHE_DIR keeps the bare root that debootstrap makes and the packages apt
# fetches, so a second run downloads nothing. Needs root (debootstrap, chroot,
# mounts); without it the test is skipped (status 77).
set -euo pipefail
src=$1
cache=$2
SKIP=77

say() { echo "package test: $*"; }
fail() { echo "package test: FAILED: $*" >&2; exit 1; }
seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

[ "$(id -u)" -eq 0 ] || { say "needs root for debootstrap and chroot; skipped"; exit $SKIP; }
for tool in debootstrap lintian desktop-file-validate appstreamcli man dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
start=$(seconds)

# ---------------------------------------------------------------- the package
bash "$src/scripts/package.sh" >/dev/null
debs=("$src"/build/package/driftglow_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "package.sh wrote no single build/package/driftglow_*.deb"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "driftglow_${version}_${arch}.deb" ] || fail "$(basename "$deb") is not named driftglow_${version}_${arch}.deb"
depends=$(dpkg-deb -f "$deb" Depends)
say "$(basename "$deb"): $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
say "Depends: $depends"
say "Recommends: $(dpkg-deb -f "$deb" Recommends); Suggests: $(dpkg-deb -f "$deb" Suggests)"
built=$(seconds)

# Running needs only running's packages: no development, test or cluster package.
if grep -Eq -- '-dev\b|gtest|benchmark|slurm|munge|xvfb|xdotool|glslang' <<<"$depends"; then
  fail "Depends holds a build, test or cluster package: $depends"
fi
grep -q 'libgl1-mesa-dri' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "the software GL driver is not recommended"
grep -q 'slurm-client' <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "the Slurm client is not suggested"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section is not games"
[ "$(dpkg-deb -f "$deb" Priority)" = optional ] || fail "priority is not optional"

# Every file belongs to root, and nothing is writable by group or others.
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print $2, $6 }')
[ -z "$owners" ] || fail "files not owned by root: $owners"
writable=$(dpkg-deb -c "$deb" | awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w" { print $1, $6 }')
[ -z "$writable" ] || fail "files writable by others than root: $writable"

# lintian: no error; the warnings that remain are printed for the record.
lint=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
[ -z "$lint" ] || printf '%s\n' "$lint" | sed 's/^/lintian: /'
if grep -q '^E:' <<<"$lint"; then fail "lintian reports errors"; fi

# The generated desktop files and manual page, as the package holds them.
work=$(mktemp -d /tmp/driftglow_package.XXXXXX)
root=$work/root
mounted=()
cleanup() {
  local m i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    mountpoint -q "$m" && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  # Never remove a tree that still has anything mounted under it.
  if awk -v w="$work/" 'index($2 "/", w) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "package test: $work still has mounts; left in place" >&2
    return
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
desktop=("$work"/unpacked/usr/share/applications/*.desktop)
metainfo=("$work"/unpacked/usr/share/metainfo/*.metainfo.xml)
desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate refuses ${desktop[0]##*/}"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli refuses ${metainfo[0]##*/}"
grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "the metainfo does not show version $version"
for page in driftglow driftglow-farm; do
  man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/unpacked/usr/share/man/man6/$page.6.gz" 2>&1 >/dev/null)
  [ -z "$man_warnings" ] || fail "man -l warns about $page.6: $man_warnings"
done
man -l "$work/unpacked/usr/share/man/man6/driftglow.6.gz" 2>/dev/null | grep -q -- '--data' || fail "the manual page lacks --data"

# ---------------------------------------------------------------- a clean root
# The release this machine runs and the archive its apt reads, as apt itself
# reports them (whatever the format of its source lists).
. /etc/os-release
release=${VERSION_CODENAME:?the release has no code name in /etc/os-release}
sources=$(apt-cache policy | awk -v r="$release" '$1 ~ /^[0-9]+$/ && $2 ~ /^(https?|file):/ && $3 ~ ("^" r "(-[a-z]+)?/") { split($3, s, "/"); print $2, s[1], s[2] }' | sort -u)
mirror=$(awk -v r="$release" '$2 == r { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || fail "apt reads no archive of $release"
eval "$(apt-config shell http_proxy Acquire::http::Proxy https_proxy Acquire::https::Proxy)"
export http_proxy=${http_proxy:-} https_proxy=${https_proxy:-}

base=$cache/$release-$arch
mkdir -p "$cache/archives/partial"
if [ ! -f "$base/.complete" ]; then
  say "debootstrap --variant=minbase $release from $mirror"
  rm -rf "$base"
  debootstrap --variant=minbase --arch="$arch" "$release" "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $cache/debootstrap.log"
  touch "$base/.complete"
fi
cp -a "$base" "$root"
rootstrapped=$(seconds)

while read -r uri suite components; do
  echo "deb $uri $suite $components"
done <<<"$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
[ -z "$http_proxy" ] || echo "Acquire::http::Proxy \"$http_proxy\";" >"$root/etc/apt/apt.conf.d/01proxy"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# Each mount is recorded before it is made, so the clean-up undoes it whatever happens.
mounted+=("$root/proc") && mount -t proc proc "$root/proc" || fail "cannot mount /proc in the root"
mounted+=("$root/sys") && mount -t sysfs sysfs "$root/sys" || fail "cannot mount /sys in the root"
mounted+=("$root/dev") && mount --bind /dev "$root/dev" || fail "cannot mount /dev in the root"
mounted+=("$root/dev/pts") && mount --bind /dev/pts "$root/dev/pts" || fail "cannot mount /dev/pts in the root"
mounted+=("$root/var/cache/apt/archives") && mount --bind "$cache/archives" "$root/var/cache/apt/archives" ||
  fail "cannot mount the package cache in the root"
inside() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

inside apt-get update -qq || fail "apt-get update failed in the clean root"
cp "$deb" "$root/tmp/"
before=$(seconds)
inside apt-get install -y -qq "/tmp/${deb##*/}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install of the package failed"; }
installed=$(seconds)

# ---------------------------------------------------------------- playing it
mkdir -p "$root/home/viewer"
play() { inside sh -c 'cd /home/viewer && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$@"' play "$@"; }
shown=$(play driftglow --version) || fail "driftglow --version failed"
[ "$shown" = "driftglow $version" ] || fail "--version shows '$shown', the package is $version"
play driftglow --headless --no-dialog --shots shots --at 4 --size 320x180 || fail "the headless shot failed"
first_frame=$(seconds)
[ -s "$root/home/viewer/shots/at_4.000.png" ] || fail "no picture in the viewer's folder"
play driftglow --headless --no-dialog --video clip.mp4 --frames 0:10 --size 320x180 || fail "the 10-frame video failed"
probe=$(play driftglow --probe clip.mp4)
[ "$probe" = "0:10@25 10" ] || fail "the video holds '$probe', not frames 0:10 at 25 fps"

# ---------------------------------------------------------------- the files, and none after the purge
inside dpkg -L driftglow >"$work/listed"
for file in /usr/games/driftglow /usr/games/driftglow-farm /usr/share/man/man6/driftglow-farm.6.gz /usr/share/driftglow/data/driftglow_v09.mp3 \
  /usr/share/driftglow/glsl/blur.vs /usr/share/man/man6/driftglow.6.gz /usr/share/bash-completion/completions/driftglow \
  /usr/share/icons/hicolor/256x256/apps/driftglow.png /usr/share/doc/driftglow/copyright /usr/share/doc/driftglow/README.md \
  /usr/share/doc/driftglow/LICENSE "/usr/share/applications/${desktop[0]##*/}" "/usr/share/metainfo/${metainfo[0]##*/}"; do
  grep -qx "$file" "$work/listed" || fail "dpkg -L does not list $file"
done
files=()
while read -r path; do
  [ -d "$root$path" ] && [ ! -L "$root$path" ] || files+=("$path")
done <"$work/listed"
say "dpkg -L lists ${#files[@]} files"
inside apt-get purge -y -qq driftglow >/dev/null || fail "apt-get purge failed"
left=()
for path in "${files[@]}" /usr/share/driftglow /usr/share/doc/driftglow; do
  [ ! -e "$root$path" ] || left+=("$path")
done
[ ${#left[@]} -eq 0 ] || fail "the purge left ${left[*]}"

done_at=$(seconds)
say "times: package $(elapsed "$start" "$built") s, clean root $(elapsed "$built" "$rootstrapped") s," \
  "apt install $(elapsed "$before" "$installed") s, first frame $(elapsed "$installed" "$first_frame") s after it" \
  "($(elapsed "$before" "$first_frame") s from apt install), whole test $(elapsed "$start" "$done_at") s"
say "passed"
