#!/usr/bin/env bash
# JC decoding against zlib inflate on the benchmark corpus: every file packed
# both ways, then every stream decoded BENCH_RUNS times over (CPU time of the
# decoding thread). The decoder is built with -O2, as in the shipped
# programs; zlib is the system's, which its distribution builds with -O2 too.
# Prints one tab-separated line: FIGURE MIN MEDIAN MAX GOAL DETAIL.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
corpus=build/bench/corpus-64
bench/corpus.sh "$corpus" 64 >&2
{ [ -d build/native ] || cmake --preset native; cmake --build --preset native --target jc_bench_O2; } >&2
mapfile -d '' files < <(cd "$corpus" && find dll py png -type f -print0 | sort -z)
out=$(cd "$corpus" && "$OLDPWD/build/native/bench/jc_bench_O2" -r "${BENCH_RUNS:-5}" "${files[@]}" |
      sed -n '/^decoding/,$p')
echo "$out" >&2
spread() { echo "$out" | awk -v what="$1" 'index($0, what) == 1 { print $(NF-4), $(NF-2), $NF }'; }
read -r min med max < <(spread "JC / inflate")
read -r _ jc _ < <(spread "JC decode MB/s")
read -r _ zl _ < <(spread "zlib inflate MB/s")
printf 'JC decode vs zlib inflate\t%s\t%s\t%s\t>= 1.5\tmedian %s MB/s against %s MB/s, %d files\n' \
  "$min" "$med" "$max" "$jc" "$zl" "${#files[@]}"
