#!/usr/bin/env bash
# The Windows installer's round trip under Wine, in a fresh prefix of its own: a
# silent install puts every file of the download into Program Files with a Start
# menu entry and an Apps & features entry; the installed program runs and draws
# the same shot as the download's; a second install into another folder removes
# the first by its own uninstaller; the Start menu entry opens the dialog without a
# console window, and while the program runs the uninstaller refuses and leaves it
# whole; the silent uninstaller (as the Apps & features entry starts it) then
# leaves the files and registry keys as they were before, except a file a person
# saved into the install folder, which stays.
#
#   windows_installer.sh STAGE_DIR VERSION
#
# STAGE_DIR is the unpacked download (build/windows/stage/driftglow-VERSION-windows-x64);
# the installer is the -setup.exe that scripts/windows/package.sh made beside its zip.
# Needs an X display for the program's GL (CTest runs it under xvfb-run).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: windows_installer.sh STAGE_DIR VERSION" >&2; exit 2; }

say() { echo "installer round trip: $*"; }
fail() { echo "installer round trip: FAILED: $*" >&2; exit 1; }

stage=$(cd "$1" && pwd -P) || fail "$1: no such folder"
version=$2
setup="$(dirname "$(dirname "$stage")")/$(basename "$stage")-setup.exe"
product="kro - driftglow"
for tool in wine wineserver od cmp timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh windows installs it)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display in DISPLAY: the program draws with GL (run it under xvfb-run)"
[ -f "$stage/driftglow.exe" ] || fail "$stage/driftglow.exe: no such file (scripts/windows.sh makes the download)"
[ -f "$setup" ] || fail "$setup: no such file (scripts/windows/package.sh makes it beside the zip)"

tmp=$(mktemp -d)
prefix=$tmp/prefix
cleanup() {
  if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# A 64-bit prefix of our own with no add-on downloads. Wine's menu builder would
# turn the Start menu entry into a desktop file under HOME: it is off, and HOME is
# the test's own all the same.
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export HOME=$tmp/home SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
mkdir -p "$HOME" "$tmp/shots"

# wine_run COMMAND...: a Windows program, and every process it started, to the end.
# The time limit only ends a run that hangs.
wine_run() {
  local status=0
  timeout 900 wine "$@" || status=$?
  wineserver -w
  return "$status"
}

drive=$prefix/drive_c
# The default folder, and the one a second install moves to (/D=).
first_dir="C:\\Program Files\\$product"
second_dir="C:\\Program Files\\driftglow"
unix_path() { local p=${1#C:\\}; echo "$drive/${p//\\//}"; }
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$product.lnk"
uninstall_key='Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\driftglow'

# ---------------------------------------------------------------- snapshots
# snapshot NAME: every file and folder under drive_c (folders end in /), every
# registry key of the machine and the user with all the keys above it (Wine's
# files leave out a key that only holds keys; a key is written as Windows writes
# it, with single backslashes), and every registry line that names the program.
# Wine writes its registry files when its last process has ended.
snapshot() {
  local name=$1
  (cd "$drive" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | LC_ALL=C sort) >"$tmp/$name.files"
  for hive in HKLM:system.reg HKCU:user.reg; do
    awk -v root="${hive%%:*}" '/^\[/ { sub(/^\[/, ""); sub(/\] [0-9]+$/, ""); key = root "\\\\" $0
                                       while (1) { print key; if (!sub(/\\\\[^\\]*$/, "", key)) break } }' "$prefix/${hive#*:}"
  done | sed 's/\\\\/\\/g' | LC_ALL=C sort -u >"$tmp/$name.keys"
  for hive in system.reg user.reg; do
    awk -v hive="$hive" '/^\[/ { key = $0 } tolower($0) ~ /driftglow/ { print hive " " key " " $0 }' "$prefix/$hive"
  done >"$tmp/$name.mentions"
}
ours() { grep -ci driftglow "$1" || true; }
table_row() {
  printf '%-26s %8s %10s %8s %10s %16s\n' "$1" "$(wc -l <"$tmp/$2.files")" "$(ours "$tmp/$2.files")" \
    "$(wc -l <"$tmp/$2.keys")" "$(ours "$tmp/$2.keys")" "$(wc -l <"$tmp/$2.mentions")"
}

# The value NAME of the Uninstall key in system.reg: a string as Windows has it
# (system.reg quotes it and escapes \\ and "), a number as dword:HEX.
uninstall_value() {
  # Through the environment: awk -v would read the key's backslashes as escapes.
  want="\"$1\"" key="[$uninstall_key]" awk '
    BEGIN { want = ENVIRON["want"]; key = ENVIRON["key"] }
    /^\[/ { inside = (index($0, key " ") == 1) ; next }
    inside && index($0, want "=") == 1 { print substr($0, length(want) + 2); exit }' "$prefix/system.reg" |
    sed '/^"/ { s/^"//; s/"$//; s/\\\(.\)/\1/g }'
}

# shortcut_fields FILE.lnk: what a shell link starts (its target's local path),
# with which arguments, in which working folder and with which icon, one
# "field=value" a line. The layout is Windows' (MS-SHLLINK): a 76-byte header
# whose flags say which parts follow, an item list, the link info that holds the
# target's path, then counted UTF-16 strings in a fixed order.
shortcut_fields() {
  local -a b
  read -r -a b < <(od -An -v -tu1 "$1" | tr -s ' \n' '  ')
  local size=${#b[@]}
  u16() { echo $((b[$1] + 256 * b[$1 + 1])); }
  u32() { echo $((b[$1] + 256 * b[$1 + 1] + 65536 * b[$1 + 2] + 16777216 * b[$1 + 3])); }
  # text FIRST COUNT STEP: the characters from byte FIRST on, STEP bytes apart, up
  # to the first zero (Wine counts a string's ending zero).
  text() {
    local i escapes="" octal
    for ((i = $1; i < $1 + $2 * $3 && i < size; i += $3)); do
      [ "${b[i]}" -eq 0 ] && break
      printf -v octal %o "${b[i]}"
      escapes+="\\0$octal"
    done
    printf '%b' "$escapes"
  }
  [ "$size" -ge 76 ] && [ "$(u32 0)" -eq 76 ] || return 1
  local flags at=76 field count
  flags=$(u32 20)
  ((flags & 0x1)) && at=$((at + 2 + $(u16 76)))
  if ((flags & 0x2)); then
    # LocalBasePath: a zero-ended string at the offset the link info gives.
    echo "target=$(text $((at + $(u32 $((at + 16))))) "$size" 1)"
    at=$((at + $(u32 at)))
  else
    echo "target="
  fi
  for field in name:0x4 "relative path:0x8" "working folder:0x10" arguments:0x20 icon:0x40; do
    count=0
    if ((flags & ${field##*:})); then
      count=$(u16 at)
      at=$((at + 2))
    fi
    echo "${field%%:*}=$(text "$at" "$count" 2)$([ "${field%%:*}" = icon ] && echo ",$(u32 56)")"
    at=$((at + 2 * count))
  done
  [ "$at" -le "$size" ]
}

# The download's files and folders (folders end in /), as they should be installed.
(cd "$stage" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | LC_ALL=C sort) >"$tmp/stage.files"
(cat "$tmp/stage.files"; echo uninstall.exe) | LC_ALL=C sort >"$tmp/expected.files"

# check_installed WHEN FOLDER: the files in FOLDER (a Windows path), the Start menu
# entry and the Apps & features entry.
check_installed() {
  local when=$1 install_dir_windows=$2 install_dir file value expected name size bytes count
  install_dir=$(unix_path "$2")
  [ -d "$install_dir" ] || fail "$when: no folder $install_dir_windows"
  (cd "$install_dir" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | LC_ALL=C sort) >"$tmp/install-folder.list"
  if ! cmp -s "$tmp/expected.files" "$tmp/install-folder.list"; then
    diff "$tmp/expected.files" "$tmp/install-folder.list" | sed 's/^/  /' >&2 || true
    fail "$when: the install folder does not hold the download's files and the uninstaller ('<' missing, '>' extra)"
  fi
  while IFS= read -r file; do
    case "$file" in */) continue ;; esac
    cmp -s "$stage/$file" "$install_dir/$file" || fail "$when: $install_dir_windows\\$file differs from the download's"
  done <"$tmp/stage.files"

  [ -f "$shortcut" ] || fail "$when: no Start menu entry ($shortcut)"
  shortcut_fields "$shortcut" >"$tmp/shortcut.txt" || fail "$when: $shortcut is not a shell link"
  for expected in "target=$install_dir_windows\\driftglow.exe" "working folder=$install_dir_windows" \
      "arguments=" "icon=$install_dir_windows\\driftglow.exe,0"; do
    grep -qxF "$expected" "$tmp/shortcut.txt" || fail "$when: the Start menu entry has no '$expected': $(tr '\n' '|' <"$tmp/shortcut.txt")"
  done
  grep -qF "[$uninstall_key] " "$prefix/system.reg" || fail "$when: no Uninstall key 'driftglow' in the 64-bit registry"
  local values=(
    "DisplayName|$product"
    "DisplayVersion|$version"
    "Publisher|kro"
    "DisplayIcon|$install_dir_windows\\driftglow.exe,0"
    "InstallLocation|$install_dir_windows"
    "UninstallString|\"$install_dir_windows\\uninstall.exe\""
    "QuietUninstallString|\"$install_dir_windows\\uninstall.exe\" /S"
    "NoModify|dword:00000001"
    "NoRepair|dword:00000001"
  )
  for value in "${values[@]}"; do
    name=${value%%|*}
    expected=${value#*|}
    [ "$(uninstall_value "$name")" = "$expected" ] || fail "$when: the Uninstall key's $name is '$(uninstall_value "$name")', not '$expected'"
  done
  # The size Apps & features shows, in KiB: the download's files, within a KiB a file.
  size=$(uninstall_value EstimatedSize)
  [[ "$size" =~ ^dword:[0-9a-f]{8}$ ]] || fail "$when: the Uninstall key's EstimatedSize is '$size', not a dword"
  size=$((16#${size#dword:}))
  bytes=$(cd "$stage" && find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  count=$(grep -vc '/$' "$tmp/stage.files")
  [ "$size" -ge $((bytes / 1024)) ] && [ "$size" -le $((bytes / 1024 + count)) ] ||
    fail "$when: EstimatedSize $size KiB, for $bytes bytes in $count files"
}

# ---------------------------------------------------------------- the round trip
start=$SECONDS
say "installing $setup into a fresh prefix"
wine_run wineboot --init >/dev/null 2>&1 || fail "wineboot could not make the prefix $prefix"

# The download's own program draws the shot to hold the installed one against; run
# before the first snapshot, so that what Wine itself keeps of a GL run is in it.
(cd "$tmp" && wine_run "$stage/driftglow.exe" --shots "$tmp/shots/download" --at 10 --size 320x180) >"$tmp/download.log" 2>&1 ||
  { cat "$tmp/download.log" >&2; fail "the download's driftglow.exe could not draw a shot"; }
snapshot before

wine_run "$setup" /S || fail "setup.exe /S ended with status $?"
check_installed "after the install" "$first_dir"
snapshot installed

# The installed program, from a folder that is not its own: it finds its data beside it.
out=$(cd "$tmp" && wine_run "$first_dir\\driftglow.exe" --version 2>&1) || fail "the installed driftglow.exe --version ended with status $?: $out"
[[ "$out" == *"$version"* ]] || fail "the installed driftglow.exe --version names no $version: $out"
say "installed driftglow.exe --version: $out"
(cd "$tmp" && wine_run "$first_dir\\driftglow.exe" --shots "$tmp/shots/installed" --at 10 --size 320x180) >"$tmp/installed.log" 2>&1 ||
  { cat "$tmp/installed.log" >&2; fail "the installed driftglow.exe could not draw a shot"; }
[ -f "$tmp/shots/installed/at_10.000.png" ] || fail "the installed driftglow.exe wrote no at_10.000.png"
cmp -s "$tmp/shots/download/at_10.000.png" "$tmp/shots/installed/at_10.000.png" ||
  fail "the installed program's shot at 10 differs from the download's"
say "the installed program's shot at 10 is the download's, byte for byte ($(stat -c %s "$tmp/shots/installed/at_10.000.png") bytes)"

# Installing again, into another folder: the first install goes, by its own
# uninstaller, folder and all. NSIS reads /D= to the end of the command line,
# unquoted; Wine would quote a word with a space, so the path goes as two words.
wine_run "$setup" /S "/D=${second_dir%% *}" "${second_dir#* }" || fail "the second setup.exe /S ended with status $?"
check_installed "after a second install into another folder" "$second_dir"
[ ! -e "$(unix_path "$first_dir")" ] || fail "after a second install into another folder, the first folder $first_dir is still there"
snapshot reinstalled

# Opened from its Start menu entry, as a person opens it, the program shows its
# dialog and no console window (a console program would get one, of conhost.exe).
# While it runs the uninstaller refuses (its files are in use): run in place (_?=)
# it ends with status 2 and leaves every file, the entry and the key. Escape then
# ends the program.
for tool in xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
[ -f "$shortcut" ] || fail "no Start menu entry at $shortcut"
wine start /unix "$shortcut" >/dev/null 2>&1 || fail "the Start menu entry could not be opened"
dialog=$(timeout 300 xdotool search --sync --onlyvisible --name '^MORX$' | head -n 1) ||
  fail "the Start menu entry showed no settings dialog within 300 s"
consoles=$(xdotool search --onlyvisible --classname '^conhost\.exe$' || true)
[ -z "$consoles" ] || fail "the Start menu entry opened a console window beside the dialog"
say "the Start menu entry shows the settings dialog, and no console window"
status=0
timeout 900 wine "$second_dir\\uninstall.exe" /S "_?=${second_dir%% *}" "${second_dir#* }" || status=$?
[ "$status" -eq 2 ] || fail "the uninstaller, run while the program runs, ended with status $status, not 2"
check_installed "after an uninstall while the program runs" "$second_dir"
[ -f "$shortcut" ] || fail "after an uninstall while the program runs, the Start menu entry is gone"
say "the uninstaller refuses while the program runs (status 2) and leaves it whole"
xdotool windowfocus --sync "$dialog" key --window "$dialog" Escape
timeout 300 wineserver -w || fail "the program did not end on Escape in its dialog"

# A file a person saved into the install folder outlives the uninstaller.
echo "my own notes" >"$(unix_path "$second_dir")/data/my notes.txt"
quiet=$(uninstall_value QuietUninstallString)
[[ "$quiet" =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "QuietUninstallString '$quiet' is not a quoted program and its arguments"
# shellcheck disable=SC2086 # the arguments are words, as Windows splits them
wine_run "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]} || fail "the uninstaller ended with status $?"
snapshot uninstalled

printf '\n%-26s %8s %10s %8s %10s %16s\n' "" "files" "driftglow" "keys" "driftglow" "lines naming it"
table_row "before" before
table_row "after install" installed
table_row "after a second install" reinstalled
table_row "after uninstall" uninstalled
echo

# ---------------------------------------------------------------- what is left
kept=("Program Files/driftglow/" "Program Files/driftglow/data/" "Program Files/driftglow/data/my notes.txt")
LC_ALL=C comm -13 "$tmp/before.files" "$tmp/uninstalled.files" >"$tmp/added.files"
LC_ALL=C comm -23 "$tmp/before.files" "$tmp/uninstalled.files" >"$tmp/removed.files"
for entry in "${kept[@]}"; do
  grep -qxF "$entry" "$tmp/added.files" || fail "after uninstall: '$entry' is gone, but the person's file was to keep it"
done
# The uninstaller runs from a copy of itself in the temporary folder, which it
# leaves to Windows to delete at the next restart (PendingFileRenameOperations).
grep -E '^users/[^/]+/Temp/~nsu[^/]*\.tmp/' "$tmp/added.files" | sed 's/^/  left to the next restart: /' || true
left=$(grep -vxF -f <(printf '%s\n' "${kept[@]}") "$tmp/added.files" | grep -vE '^users/[^/]+/Temp/~nsu[^/]*\.tmp/' || true)
[ -z "$left" ] || fail "after uninstall, files that were not there before: $(echo "$left" | tr '\n' '|')"
[ ! -s "$tmp/removed.files" ] || fail "after uninstall, files that were there before are gone: $(tr '\n' '|' <"$tmp/removed.files")"

LC_ALL=C comm -13 "$tmp/before.keys" "$tmp/uninstalled.keys" >"$tmp/added.keys"
[ ! -s "$tmp/added.keys" ] || fail "after uninstall, registry keys that were not there before: $(tr '\n' '|' <"$tmp/added.keys")"
LC_ALL=C comm -23 "$tmp/before.keys" "$tmp/uninstalled.keys" >"$tmp/removed.keys"
[ ! -s "$tmp/removed.keys" ] || fail "after uninstall, registry keys that were there before are gone: $(tr '\n' '|' <"$tmp/removed.keys")"
[ ! -s "$tmp/uninstalled.mentions" ] || fail "after uninstall, the registry still names the program: $(tr '\n' '|' <"$tmp/uninstalled.mentions")"

say "nothing of the program is left but the person's own file; $((SECONDS - start)) s"
say "passed"
