#!/usr/bin/env bash
# The Debian package is reproducible. The committed HEAD is cloned twice, at two
# paths of different lengths, and each clone is packaged by scripts/package.sh:
# the second build later than the first, in another time zone (UTC and UTC+14,
# another date for most of the day), under another umask (022 and 077, which the
# second clone's files are checked out with too) and another locale (C and
# Turkish: comma decimals, its own collation and case rules). The two .deb files
# must be the same bytes; when they are not, diffoscope shows where.
# The package itself must also show what makes it so: every date in its archives
# is the last commit's time, every file is root's, and no build path is in any file.
#
#   reproducible.sh SOURCE_DIR WORK_DIR
#
# Only committed work is built: changes not committed are not in the clones. The
# clones go once both packages are built; WORK_DIR keeps the two packages and, on
# a difference, diffoscope's full report.
set -euo pipefail
src=$1
work=$2

say() { echo "reproducible package test: $*"; }
fail() { echo "reproducible package test: FAILED: $*" >&2; exit 1; }
seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

for tool in git dpkg-deb tar ar localedef diffoscope; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
commit=$(git -C "$src" rev-parse --verify HEAD 2>/dev/null) || fail "$src is not a git checkout: the test builds its last commit"
epoch=$(git -C "$src" log -1 --format=%ct "$commit")
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  say "$src has changes that are not committed; only commit $commit is built"
fi
start=$(seconds)

rm -rf "$work"
mkdir -p "$work/packages" "$work/locale"

# The second build's locale, made from its source into the work folder: the
# machine's own list of locales stays as it is.
localedef -i tr_TR -f UTF-8 "$work/locale/tr_TR.UTF-8" >/dev/null 2>&1 ||
  fail "localedef cannot make tr_TR.UTF-8 (scripts/setup.sh test installs the locales package)"
[ "$(LOCPATH=$work/locale LC_ALL=tr_TR.UTF-8 date -u -d @0 +%A)" = Perşembe ] ||
  fail "the tr_TR.UTF-8 locale made in $work/locale does not take effect"

# build NAME CLONE_DIR UMASK VARIABLE=VALUE...: clones the commit into CLONE_DIR
# and packages it there with that umask and environment; the package goes to
# packages/NAME/. The clone borrows the source's git objects (so that a commit on
# no branch can be checked out too), nothing else.
build() {
  local name=$1 dir=$2 mask=$3 began
  shift 3
  began=$(seconds)
  (
    umask "$mask"
    git clone --quiet --no-checkout --shared "$src" "$dir"
    git -C "$dir" checkout --quiet --detach "$commit"
    # package.sh must find the date in the clone's history, not in the caller's
    # environment.
    env -u SOURCE_DATE_EPOCH -u LANGUAGE -u LOCPATH "$@" bash "$dir/scripts/package.sh" >"$work/$name.log" 2>&1
  ) || { tail -n 40 "$work/$name.log" >&2; fail "the $name build failed (its log: $work/$name.log)"; }
  local debs=("$dir"/build/package/driftglow_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "the $name build wrote no single driftglow_*.deb"
  mkdir -p "$work/packages/$name"
  cp "${debs[0]}" "$work/packages/$name/"
  say "$name build: umask $mask, $*, in $dir, $(elapsed "$began" "$(seconds)") s"
}
build first "$work/a/driftglow" 022 TZ=UTC0 LC_ALL=C.UTF-8 LANG=C.UTF-8
build second "$work/second-build-in-a-longer-path/driftglow-checkout" 077 TZ=KIR-14 \
  LOCPATH="$work/locale" LC_ALL=tr_TR.UTF-8 LANG=tr_TR.UTF-8
rm -rf "$work/a" "$work/second-build-in-a-longer-path"

one=$(echo "$work"/packages/first/driftglow_*.deb)
two=$(echo "$work"/packages/second/driftglow_*.deb)
[ "${one##*/}" = "${two##*/}" ] || fail "the builds named their packages differently: ${one##*/} and ${two##*/}"
say "first:  $(sha256sum "$one" | cut -d' ' -f1) ${one#"$work"/}"
say "second: $(sha256sum "$two" | cut -d' ' -f1) ${two#"$work"/}"

if ! cmp -s "$one" "$two"; then
  say "the packages differ ($(cmp "$one" "$two" 2>&1 | head -n 1)); diffoscope:"
  report=$work/diffoscope.txt
  diffoscope --text "$report" "$one" "$two" >/dev/null 2>&1 || true
  # A changed binary alone makes a report of thousands of lines (disassembly, hex
  # dumps): each heading of it, the member and the view of it that differs, is
  # shown with the start of its difference.
  awk '/^(│ )*├── / { n = 0 } n++ < 12' "$report" | head -n 600
  say "the whole report: $report"
  fail "two builds of commit $commit gave different packages"
fi

# ---------------------------------------------------------------- what makes it so
# The archives' members: each dated at the last commit and each root's (by number
# and by name); the installed files in the order of their names, not in the order
# a file system happens to list them (CPack writes the control files in its own
# fixed order).
when=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for part in ctrl-tarfile fsys-tarfile; do
  listing=$(dpkg-deb --"$part" "$one" | TZ=UTC0 LC_ALL=C tar -tv --full-time --numeric-owner)
  wrong=$(awk -v when="$when" '$2 != "0/0" || $4 " " $5 != when { print }' <<<"$listing")
  [ -z "$wrong" ] || fail "$part members not dated $when UTC or not owned by 0/0:"$'\n'"$wrong"
  names=$(dpkg-deb --"$part" "$one" | TZ=UTC0 LC_ALL=C tar -tv --full-time | awk '$2 != "root/root" { print }')
  [ -z "$names" ] || fail "$part members not owned by root/root by name:"$'\n'"$names"
done
order=$(dpkg-deb --fsys-tarfile "$one" | tar -t)
[ "$order" = "$(LC_ALL=C sort <<<"$order")" ] || fail "the installed files are not in the order of their names"
# The ar container's own headers (debian-binary, control, data) carry a date and
# owners too, read here from the fixed-width fields of each 60-byte header.
offset=8 size_of_deb=$(stat -c %s "$one")
while [ "$offset" -lt "$size_of_deb" ]; do
  header=$(dd if="$one" iflag=skip_bytes,count_bytes skip="$offset" count=60 status=none)
  read -r member <<<"${header:0:16}"
  read -r mtime <<<"${header:16:12}"
  read -r uid <<<"${header:28:6}"
  read -r gid <<<"${header:34:6}"
  read -r size <<<"${header:48:10}"
  [[ $size =~ ^[0-9]+$ ]] || fail "no ar member header at byte $offset of ${one##*/}"
  [ "$mtime" = "$epoch" ] && [ "$uid/$gid" = 0/0 ] ||
    fail "ar member $member is dated $(date -u -d "@$mtime" '+%F %T') UTC and owned by $uid/$gid, not $when and 0/0"
  offset=$((offset + 60 + size + size % 2))
done

# No build path: the clones' folders appear in no file of the package (the two
# builds agreeing already says so; this names the file).
mkdir -p "$work/unpacked"
dpkg-deb -R "$one" "$work/unpacked"
paths=$(grep -rlF -e "$work/a/" -e "$work/second-build-in-a-longer-path/" "$work/unpacked" || true)
[ -z "$paths" ] || fail "build paths in: ${paths//"$work/unpacked"/}"
rm -rf "$work/unpacked"

say "both builds of commit $commit gave $(sha256sum "$one" | cut -d' ' -f1), dated $when UTC;" \
  "whole test $(elapsed "$start" "$(seconds)") s"
say "passed"
