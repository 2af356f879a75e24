#!/usr/bin/env bash
# The performance figures, each against its comparison, as min/median/max
# over several runs. A benchmark, not a test: nothing here fails on a number.
#   scripts/bench.sh [PART...]
# Parts, each a script bench/PART.sh: jc (decoding against zlib inflate),
# size (the shipped launcher), builder (memory, cores, packed size), reader
# (memory and CPU of list/verify/extract), install (the setup program
# under Wine against a plain copy, an LZMA package's install against xz -d
# and its peak memory) and lzma (LZMA packages' size and build time
# against xz).
# Default: all of them. BENCH_RUNS sets
# the runs per figure; the parts' own progress goes to build/bench/bench.log.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(jc size builder reader install lzma)
mkdir -p build/bench
log=build/bench/bench.log
: > "$log"
rows=()
for part in "${parts[@]}"; do
  script=bench/$part.sh
  [ -x "$script" ] || { echo "no such part: $part" >&2; exit 2; }
  echo "== $part" | tee -a "$log" >&2
  start=$SECONDS
  if out=$("$script" 2>>"$log"); then
    while IFS= read -r line; do [ -n "$line" ] && rows+=("$line"); done <<< "$out"
  else
    rows+=("$part: failed, see $log"$'\t-\t-\t-\t-\t-')
  fi
  echo "   $((SECONDS - start)) s" >&2
done
echo
{
  printf 'figure\tmin\tmedian\tmax\tgoal\tdetail\n'
  printf '%s\n' "${rows[@]}"
} | column -t -s $'\t'
