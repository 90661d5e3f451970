#!/usr/bin/env bash
# Makes the Windows installer from the download's stage folder with NSIS
# (scripts/windows/installer.nsi): a list of the stage's files and folders is
# written for it first, the installer copies them and its uninstaller deletes
# exactly them. The same stage gives the same bytes: the stage's dates are the
# only dates in it, and no path of this machine is.
#
#   scripts/windows/installer.sh STAGE_DIR VERSION OUT_FILE
#
# OUT_FILE is written as OUT_FILE.part and renamed once makensis has finished.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: installer.sh STAGE_DIR VERSION OUT_FILE" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd -P)
stage=$(cd "$1" && pwd -P)
version=$2
out=$(cd "$(dirname "$3")" && pwd -P)/$(basename "$3")

fail() { echo "installer.sh: $*" >&2; exit 1; }
command -v makensis >/dev/null || fail "makensis is missing (scripts/setup.sh windows installs nsis)"
[ -f "$stage/driftglow.exe" ] || fail "$stage/driftglow.exe: no such file (the stage folder holds the program)"
[ -f "$stage/NOTICES.txt" ] || fail "$stage/NOTICES.txt: no such file (the installer's licence page shows it)"
[[ "$version" =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || fail "version '$version' is not one to four numbers joined by dots"
version4=$version
while [[ ! "$version4" =~ ^[0-9]+(\.[0-9]+){3}$ ]]; do version4=$version4.0; done

work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "$out.part"' EXIT
export LC_ALL=C

# Names Windows cannot hold, or that NSIS would read as something else, stop the
# build here with the file's name rather than somewhere in makensis.
(cd "$stage" && find . -mindepth 1 -print0) >"$work/entries"
while IFS= read -r -d '' entry; do
  name=${entry#./}
  if [ -L "$stage/$name" ] || { [ ! -f "$stage/$name" ] && [ ! -d "$stage/$name" ]; }; then
    fail "$stage/$name: not a plain file or folder (the installer copies only those)"
  fi
  case "$name" in
    *[[:cntrl:]\"\<\>:\|\?\*\\]*) fail "$stage/$name: the name holds a character Windows does not allow in file names" ;;
  esac
done <"$work/entries"
clash=$(cd "$stage" && find . -mindepth 1 | sort -f | uniq -di | head -n 1)
[ -z "$clash" ] || fail "$stage/${clash#./}: another name in the stage differs from it only in case, which Windows does not tell apart"

# The lists, in the zip's order. In the strings the installer reads when it runs, '$'
# starts a variable and '$$' is one; File's paths are read by makensis as they are.
nsis_path() { local p=${1//\$/\$\$}; printf '%s' "${p//\//\\}"; }
(cd "$stage" && find . -type d | sed 's|^\./||; s|^\.$||' | sort) >"$work/folders"
files=$work/files.nsh
{
  echo "; The files of the stage folder, listed by installer.sh."
  echo "!macro DRIFTGLOW_INSTALL_FILES"
  while IFS= read -r folder; do
    echo "  SetOutPath \"\$INSTDIR${folder:+\\$(nsis_path "$folder")}\""
    (cd "$stage/${folder:-.}" && find . -maxdepth 1 -type f | sed 's|^\./||' | sort) | while IFS= read -r file; do
      echo "  File \"${folder:+$folder/}$file\""
    done
  done <"$work/folders"
  echo "!macroend"
  echo "!macro DRIFTGLOW_DELETE_FILES"
  (cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r file; do
    echo "  Delete \"\$INSTDIR\\$(nsis_path "$file")\""
  done
  echo "!macroend"
  # Deepest first: in reverse order each folder comes before the one holding it.
  echo "!macro DRIFTGLOW_REMOVE_FOLDERS"
  sort -r "$work/folders" | while IFS= read -r folder; do
    if [ -n "$folder" ]; then echo "  RMDir \"\$INSTDIR\\$(nsis_path "$folder")\""; fi
  done
  echo "!macroend"
} >"$files"

# -NOCD: File paths are read from the stage; -NOCONFIG: no machine-wide
# nsisconf.nsh changes what is built.
(cd "$stage" && makensis -V2 -NOCD -NOCONFIG -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DVERSION4=$version4" "-DFILES=$files" "-DOUTFILE=$out.part" \
  "$root/scripts/windows/installer.nsi") >"$work/makensis.log" 2>&1 || {
  cat "$work/makensis.log" >&2
  fail "makensis could not build $out"
}
mv "$out.part" "$out"
