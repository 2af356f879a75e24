#!/usr/bin/env bash
# Fuzz targets (libFuzzer, built with clang, ASan and UBSan) into build/fuzz:
# the format library's unpacker, descriptor reader and package end finder, and the builder's
# package reader and launcher image (PE and version resource) parser.
#
#   scripts/fuzz.sh replay            build, run every seed of fuzz/corpus once;
#                                     non-zero exit on any crash (used by CI)
#   scripts/fuzz.sh run SECONDS       build, fuzz each target for SECONDS;
#                                     new inputs go to build/fuzz/corpus/<target>,
#                                     crashes to build/fuzz/crashes/<target>
#   scripts/fuzz.sh long [SECONDS [RUNS]]
#                                     one target after the other, each until
#                                     RUNS executions (default 10 million) or
#                                     SECONDS (default 3600), then a table of
#                                     executions per target; non-zero exit on
#                                     any finding
#   FUZZ_TARGETS="unpack pe" ...      only these targets
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
out=$root/build/fuzz
read -r -a targets <<< "${FUZZ_TARGETS:-unpack descriptor package pe package_end jc_diff solid}"

# A record may ask for up to 2 GiB; the targets leave such contents out, and
# this limit makes any allocation they miss a finding instead of a stall.
limits=(-malloc_limit_mb=256 -rss_limit_mb=1024)

sources() {
  case $1 in
    unpack|descriptor|package_end|jc_diff) echo "$root"/format/*.cpp ;;
    package) echo "$root"/format/*.cpp "$root/package/package_reader.cpp" "$root/package/name_case.cpp" "$root/pe/version_resource.cpp" "$root/pe/pe_view.cpp" "$root/pe/icon_resource.cpp" ;;
    solid) echo "$root"/format/*.cpp "$root/package/package_reader.cpp" "$root/package/name_case.cpp" ;;
    pe) echo "$root"/format/*.cpp "$root/pe/version_resource.cpp" "$root/pe/pe_view.cpp" "$root/pe/icon_resource.cpp" ;;
    *) echo "unknown fuzz target $1" >&2; return 1 ;;
  esac
}

build() {
  mkdir -p "$out/obj"
  local cxx=${CXX_FUZZ:-clang++} cc=${CC_FUZZ:-clang}
  local sanitize=(-g -O1 -fno-omit-frame-pointer -fno-sanitize-recover=all)
  local t src all=()
  for t in "${targets[@]}"; do
    # shellcheck disable=SC2207  # a list of paths without blanks
    all+=($(sources "$t") "$root/fuzz/${t}_fuzz.cpp")
  done
  # Each source is compiled once, whatever the number of targets that link
  # it, and on every core; the LZMA SDK's decoder (lzma-dev), which format/
  # reads solid blocks with, is C.
  "$cc" "${sanitize[@]}" -fsanitize=fuzzer-no-link,address,undefined -w \
    -c /usr/include/lzma/LzmaDec.c -o "$out/obj/LzmaDec.o" &
  local lzma=$!
  printf '%s\n' "${all[@]}" | sort -u |
    xargs -P "$(nproc)" -I{} sh -c 'o="$1/obj/$(echo "${2#$3/}" | tr / _).o"; shift 3; exec "$@" -c "$0" -o "$o"' \
      {} "$out" {} "$root" "$cxx" -std=c++17 "${sanitize[@]}" -fsanitize=fuzzer-no-link,address,undefined \
      -I"$root" -iquote /usr/include/lzma || return 1
  wait "$lzma" || return 1
  local objs
  for t in "${targets[@]}"; do
    objs=()
    for src in $(sources "$t") "$root/fuzz/${t}_fuzz.cpp"; do
      objs+=("$out/obj/$(echo "${src#"$root"/}" | tr / _).o")
    done
    "$cxx" "${sanitize[@]}" -fsanitize=fuzzer,address,undefined "${objs[@]}" "$out/obj/LzmaDec.o" \
      -o "$out/${t}_fuzz" || return 1
  done
}

replay() {
  local t
  for t in "${targets[@]}"; do
    echo "== replay $t"
    "$out/${t}_fuzz" "${limits[@]}" -runs=0 "$root/fuzz/corpus/$t"
  done
}

# fuzz_one TARGET SECONDS LOG [OPTION...]: fuzzes one target; libFuzzer's
# output, its final statistics included, ends up in LOG. Returns libFuzzer's
# exit code.
fuzz_one() {
  local t=$1 seconds=$2 log=$3 rc=0
  shift 3
  mkdir -p "$out/corpus/$t" "$out/crashes/$t"
  "$out/${t}_fuzz" "${limits[@]}" "$@" -max_total_time="$seconds" -artifact_prefix="$out/crashes/$t/" \
    -print_final_stats=1 "$out/corpus/$t" "$root/fuzz/corpus/$t" > "$log" 2>&1 || rc=$?
  grep -E '^(Done|SUMMARY|==[0-9]+==|stat::number_of_executed_units|artifact_prefix)' "$log" || true
  return "$rc"
}

run() {
  local seconds=$1 t
  for t in "${targets[@]}"; do
    echo "== fuzz $t for ${seconds}s"
    fuzz_one "$t" "$seconds" "$out/$t.log"
  done
}

long() {
  local seconds=$1 limit=$2 t rc failed=0 runs secs
  local rows=()
  for t in "${targets[@]}"; do
    echo "== fuzz $t for $limit runs or ${seconds}s"
    rc=0
    fuzz_one "$t" "$seconds" "$out/$t.log" -runs="$limit" || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -n 1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$out/$t.log" | tail -n 1)
    [ -n "$secs" ] || secs=$seconds
    if [ "$rc" -ne 0 ]; then failed=1; fi
    rows+=("$(printf '%-12s %14s %8s %10s  %s' "$t" "${runs:-?}" "$secs" \
      "$([ -n "$runs" ] && [ "$secs" -gt 0 ] && echo $((runs / secs)) || echo '?')" \
      "$([ "$rc" -eq 0 ] && echo none || echo "exit $rc, see $out/crashes/$t")")")
  done
  echo
  printf '%-12s %14s %8s %10s  %s\n' target executions seconds 'exec/s' finding
  printf '%s\n' "${rows[@]}"
  return $failed
}

case "${1:-}" in
  replay) build && replay ;;
  run)
    [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: $0 run SECONDS" >&2; exit 2; }
    build && run "$2" ;;
  long)
    [[ "${2:-3600}${3:-10000000}" =~ ^[0-9]+$ ]] || { echo "usage: $0 long [SECONDS [RUNS]]" >&2; exit 2; }
    build && long "${2:-3600}" "${3:-10000000}" ;;
  *) echo "usage: $0 replay | run SECONDS | long [SECONDS [RUNS]]" >&2; exit 2 ;;
esac
