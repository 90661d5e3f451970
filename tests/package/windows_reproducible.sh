#!/usr/bin/env bash
# The Windows download is reproducible. The committed HEAD is cloned twice, at two
# paths of different lengths, and each clone builds its download with
# scripts/windows.sh against the same library cache: the second build later than
# the first, in another time zone (UTC and UTC+14), under another umask (022 and
# 077) and another locale (C and Turkish). The two zips, the two sources zips and
# the two installers must be the same bytes; when they are not, diffoscope shows
# where. No build path may be in any file of the download.
#
#   windows_reproducible.sh SOURCE_DIR WORK_DIR
#
# Only committed work is built. The clones go once both downloads are built;
# WORK_DIR keeps the zips and installers and, on a difference, diffoscope's full
# report.
set -euo pipefail
src=$1
work=$2

say() { echo "reproducible Windows download test: $*"; }
fail() { echo "reproducible Windows download test: FAILED: $*" >&2; exit 1; }

for tool in git unzip localedef diffoscope; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
commit=$(git -C "$src" rev-parse --verify HEAD 2>/dev/null) || fail "$src is not a git checkout: the test builds its last commit"
start=$SECONDS
rm -rf "$work"
mkdir -p "$work/downloads" "$work/locale"
localedef -i tr_TR -f UTF-8 "$work/locale/tr_TR.UTF-8" >/dev/null 2>&1 ||
  fail "localedef cannot make tr_TR.UTF-8 (scripts/setup.sh test installs the locales package)"

# build NAME CLONE_DIR UMASK VARIABLE=VALUE...: the commit cloned into CLONE_DIR
# and its download built there; the zips and the installer go to downloads/NAME/.
build() {
  local name=$1 dir=$2 mask=$3 began=$SECONDS
  shift 3
  (
    umask "$mask"
    git clone --quiet --no-checkout --shared "$src" "$dir"
    git -C "$dir" checkout --quiet --detach "$commit"
    env -u SOURCE_DATE_EPOCH -u LANGUAGE -u LOCPATH "$@" bash "$dir/scripts/windows.sh" >"$work/$name.log" 2>&1
  ) || { tail -n 40 "$work/$name.log" >&2; fail "the $name build failed (its log: $work/$name.log)"; }
  mkdir -p "$work/downloads/$name"
  cp "$dir"/build/windows/driftglow-*-windows-x64*.zip "$dir"/build/windows/driftglow-*-windows-x64-setup.exe "$work/downloads/$name/"
  say "$name build: umask $mask, $*, in $dir, $((SECONDS - began)) s"
}
build first "$work/a/driftglow" 022 TZ=UTC0 LC_ALL=C.UTF-8 LANG=C.UTF-8
build second "$work/second-build-in-a-longer-path/driftglow-checkout" 077 TZ=KIR-14 \
  LOCPATH="$work/locale" LC_ALL=tr_TR.UTF-8 LANG=tr_TR.UTF-8

differ=0
for one in "$work"/downloads/first/*; do
  two="$work/downloads/second/$(basename "$one")"
  [ -f "$two" ] || fail "the second build made no $(basename "$one")"
  say "$(basename "$one"): $(sha256sum "$one" | cut -d' ' -f1) and $(sha256sum "$two" | cut -d' ' -f1)"
  if ! cmp -s "$one" "$two"; then
    differ=1
    report="$work/diffoscope-$(basename "$one").txt"
    diffoscope --text "$report" "$one" "$two" >/dev/null 2>&1 || true
    awk '/^(│ )*├── / { n = 0 } n++ < 12' "$report" | head -n 400
    say "the whole report: $report"
  fi
done
[ "$differ" -eq 0 ] || fail "two builds of commit $commit gave different downloads"

# No build path: the clones' folders appear in no file of the download. (The
# installer compresses what it holds; that clones at paths of two lengths gave it
# the same bytes says that neither path is in it.)
mkdir -p "$work/unpacked"
unzip -q "$(ls "$work"/downloads/first/driftglow-*-windows-x64.zip)" -d "$work/unpacked"
paths=$(grep -rlF -e "$work/a/" -e "$work/second-build-in-a-longer-path/" "$work/unpacked" || true)
[ -z "$paths" ] || fail "build paths in: ${paths//"$work/unpacked"/}"
rm -rf "$work/unpacked" "$work/a" "$work/second-build-in-a-longer-path"
say "both builds of commit $commit gave the same downloads; whole test $((SECONDS - start)) s"
say "passed"
