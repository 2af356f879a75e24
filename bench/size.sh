#!/usr/bin/env bash
# Size of the shipped i686 launcher with the setup program and the
# uninstaller inside it (one build: the bytes do not vary between runs).
# Prints one tab-separated line: FIGURE MIN MEDIAN MAX GOAL DETAIL.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
{ cmake --preset native && cmake --build --preset native --target embedrec &&
  cmake --preset win32 && cmake --build --preset win32; } >&2
size() { stat -c %s "build/win32/$1"; }
kb=$(awk -v b="$(size launcher/launcher.exe)" 'BEGIN { printf "%.1f", b / 1024 }')
printf 'i686 launcher.exe, KB\t%s\t%s\t%s\t<= 48\t%d B; setup.exe %d B, Uninstall.exe %d B unpacked\n' \
  "$kb" "$kb" "$kb" "$(size launcher/launcher.exe)" "$(size setup/setup.exe)" \
  "$(size uninstaller/Uninstall.exe)"
