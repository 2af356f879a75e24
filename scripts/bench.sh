#!/usr/bin/env bash
# JC against zlib -9 on PE binaries and text from this machine. Not a test.
#   scripts/bench.sh [JC_BENCH]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bench=${1:-build/native/bench/jc_bench}
[ -x "$bench" ] || { cmake --preset native >/dev/null && cmake --build --preset native --target jc_bench; }
files=()
for d in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows; do
  for f in kernel32.dll comctl32.dll shell32.dll user32.dll notepad.exe cmd.exe regedit.exe; do
    [ -f "$d/$f" ] && files+=("$d/$f")
  done
done
for f in /usr/include/stdlib.h /usr/include/unistd.h /usr/include/x86_64-linux-gnu/bits/socket.h \
         /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0; do
  [ -f "$f" ] && files+=("$f")
done
"$bench" "${files[@]}"
# Decoding speed against zlib inflate, min/median/max of several runs, with
# the decoder at -O2 (as the shipped programs build it) and at -Os.
for level in O2 Os; do
  b=$(dirname "$bench")/jc_bench_$level
  [ -x "$b" ] || cmake --build --preset native --target "jc_bench_$level"
  echo
  echo "== JC decoder built with -$level"
  "$b" -r "${BENCH_RUNS:-9}" "${files[@]}" | sed -n '/^decoding/,$p'
done
