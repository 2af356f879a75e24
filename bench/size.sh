#!/usr/bin/env bash
# Size of the shipped i686 launcher with the setup program and the
# uninstaller inside it (one build: the bytes do not vary between runs).
# Prints one tab-separated line: FIGURE MIN MEDIAN MAX GOAL DETAIL; the
# sections of the three programs go to stderr.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
{ cmake --preset native && cmake --build --preset native --target embedrec &&
  cmake --preset win32 && cmake --build --preset win32; } >&2
size() { stat -c %s "build/win32/$1"; }
for exe in launcher/launcher.exe setup/setup.exe uninstaller/Uninstall.exe; do
  line="$exe $(size $exe) bytes:"
  while read -r name hex; do line+=" $name $((16#$hex))"; done < <(
    i686-w64-mingw32-objdump -h "build/win32/$exe" | awk '/^ +[0-9]+ \./ { print $2, $3 }')
  echo "$line" >&2
done
record=$(sed -n 's/.*Size = \([0-9]*\)u;.*/\1/p' build/win32/launcher/setup_record.cpp)
launcher=$(size launcher/launcher.exe)
kb=$(awk -v b="$launcher" 'BEGIN { printf "%.1f", b / 1024 }')
printf 'i686 launcher.exe, KB\t%s\t%s\t%s\t<= 56\t%d B (packed setup record %d B, the rest %d B); setup.exe %d B, Uninstall.exe %d B unpacked\n' \
  "$kb" "$kb" "$kb" "$launcher" "$record" $((launcher - record)) "$(size setup/setup.exe)" \
  "$(size uninstaller/Uninstall.exe)"
