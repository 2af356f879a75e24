#!/usr/bin/env bash
# onesetup build --compression lzma against xz on the benchmark corpus
# (bench/corpus.sh, BENCH_LZMA_MB megabytes, default 24). Not a test.
#   bench/lzma.sh
# Prints one tab-separated line per figure:
#   FIGURE  MIN  MEDIAN  MAX  GOAL  DETAIL
#   lzma_package_vs_xz9e   the whole LZMA package (launcher and descriptor
#                          included) / the corpus as one tar through xz -9e
#   lzma_build_time_vs_xz  wall time of onesetup build --compression lzma
#                          / wall time of xz -9e -T0 on that tar
#   jc_package_vs_xz9e     the same package made with JC, for comparison
# BENCH_RUNS (default 1: each run packs the corpus at the strongest
# settings) runs per time figure. The install figures (time and peak
# memory of the setup program under Wine) are not measured here.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${BENCH_RUNS:-1}
work=${BENCH_WORK:-/tmp/onesetup-bench}
mb=${BENCH_LZMA_MB:-24}
tool=build/native/builder/onesetup
launcher=build/win32/launcher/launcher.exe
[ -f "$launcher" ] || launcher=build/native/tests/native/builder/fixture_launcher.exe
{ cmake --preset native && cmake --build --preset native --target onesetup; } >&2
corpus=$work/lzma-corpus-$mb
bench/corpus.sh "$corpus" "$mb" >&2
tar -C "$corpus" --sort=name -cf "$work/lzma-corpus.tar" dll py png
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%s\t%s\t%s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }

xz_bytes=$(xz -9e -T1 -c "$work/lzma-corpus.tar" | wc -c)
build() { "$tool" build --source "$corpus" --product Bench --launcher "$launcher" -o "$work/$1.exe" -q "${@:2}"; }
times=()
for ((i = 0; i < runs; i++)); do
  t_build=$(seconds build lzma --compression lzma)
  t_xz=$(seconds xz -9e -T0 -c "$work/lzma-corpus.tar")
  times+=("$(ratio "$t_build" "$t_xz")")
done
build jc
lzma_bytes=$(stat -c %s "$work/lzma.exe")
jc_bytes=$(stat -c %s "$work/jc.exe")
tar_bytes=$(stat -c %s "$work/lzma-corpus.tar")
r=$(ratio "$lzma_bytes" "$xz_bytes")
printf 'lzma_package_vs_xz9e\t%s\t%s\t%s\t<= 1.00\t%d B package (launcher %s), %d B xz -9e of the %d B tar\n' \
  "$r" "$r" "$r" "$lzma_bytes" "$launcher" "$xz_bytes" "$tar_bytes"
printf 'lzma_build_time_vs_xz\t%s\t<= 1.5\tonesetup build --compression lzma (default -j) / xz -9e -T0, %d run(s)\n' \
  "$(printf '%s\n' "${times[@]}" | stats)" "$runs"
r=$(ratio "$jc_bytes" "$xz_bytes")
printf 'jc_package_vs_xz9e\t%s\t%s\t%s\t-\t%d B package\n' "$r" "$r" "$r" "$jc_bytes"
