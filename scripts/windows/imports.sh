#!/usr/bin/env bash
# Lists the DLLs each Windows executable or DLL imports and where each is to be
# found: beside it in FOLDER (the libraries and MinGW's runtime DLLs, which ship
# with the program) or in Windows itself. A DLL that is neither would be missing
# on a user's machine, so it is reported and the status is 1.
#
#   scripts/windows/imports.sh FOLDER FILE...
#
# Windows' own DLLs are recognised by Wine having a built-in DLL of that name.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: imports.sh FOLDER FILE..." >&2; exit 2; }
folder=$1
shift
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[ -d "$wine_dlls" ] || { echo "imports.sh: no $wine_dlls (scripts/setup.sh windows installs Wine)" >&2; exit 2; }

missing=0
for file in "$@"; do
  printf '%s (%s bytes):' "$(basename "$file")" "$(stat -c %s "$file")"
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\tDLL Name: //p'); do
    if [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ]; then
      printf ' %s' "$dll"
    elif [ -n "$(find "$wine_dlls" -maxdepth 1 -iname "$dll")" ]; then
      printf ' %s(windows)' "$dll"
    else
      printf ' %s(MISSING)' "$dll"
      missing=1
    fi
  done
  echo
done
exit "$missing"
