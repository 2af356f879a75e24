#!/usr/bin/env bash
# Fuzz targets of the format library (libFuzzer, built with clang, ASan and
# UBSan) into build/fuzz.
#
#   scripts/fuzz.sh replay          build, run every seed of fuzz/corpus once;
#                                   non-zero exit on any crash (used by CI)
#   scripts/fuzz.sh run SECONDS     build, fuzz each target for SECONDS;
#                                   new inputs go to build/fuzz/corpus/<target>,
#                                   crashes to build/fuzz/crashes/<target>
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
out=$root/build/fuzz
targets=(unpack descriptor)

build() {
  mkdir -p "$out"
  local cxx=${CXX_FUZZ:-clang++}
  local flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer
               -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
               -I"$root")
  local t
  for t in "${targets[@]}"; do
    "$cxx" "${flags[@]}" "$root"/format/*.cpp "$root/fuzz/${t}_fuzz.cpp" -o "$out/${t}_fuzz"
  done
}

replay() {
  local t
  for t in "${targets[@]}"; do
    echo "== replay $t"
    "$out/${t}_fuzz" -runs=0 "$root/fuzz/corpus/$t"
  done
}

run() {
  local seconds=$1 t
  for t in "${targets[@]}"; do
    echo "== fuzz $t for ${seconds}s"
    mkdir -p "$out/corpus/$t" "$out/crashes/$t"
    "$out/${t}_fuzz" -max_total_time="$seconds" -artifact_prefix="$out/crashes/$t/" \
      -print_final_stats=1 "$out/corpus/$t" "$root/fuzz/corpus/$t"
  done
}

case "${1:-}" in
  replay) build && replay ;;
  run)
    [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: $0 run SECONDS" >&2; exit 2; }
    build && run "$2" ;;
  *) echo "usage: $0 replay | run SECONDS" >&2; exit 2 ;;
esac
