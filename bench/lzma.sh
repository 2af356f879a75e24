#!/usr/bin/env bash
# onesetup build --compression lzma against xz on the benchmark corpus
# (bench/corpus.sh). Not a test.
#   bench/lzma.sh
# Prints one tab-separated line per figure:
#   FIGURE  MIN  MEDIAN  MAX  GOAL  DETAIL
#   lzma_package_vs_xz9e   the whole LZMA package (launcher and descriptor
#                          included) / the corpus as one tar through xz -9e
#   lzma_build_time_vs_xz  wall time of onesetup build --compression lzma
#                          / wall time of xz -9e -T0 on that tar
#   jc_package_vs_xz9e     the same package made with JC, for comparison
#   lzma_package_vs_xz9e_small_files
#                          the first figure on a corpus of thousands of
#                          small files, where the descriptor weighs more
# The corpus is shaped like a product's: BENCH_LZMA_MB (default 41) MiB of
# files of at least BENCH_LZMA_MIN_KB (default 24) KiB, 193 files and 43.0 MB
# on the machine measured; the small-file corpus takes BENCH_LZMA_SMALL_MB
# (default 43) MiB of files of any size, 5,566 of them there.
# BENCH_RUNS (default 1: each run packs the corpus at the strongest
# settings) runs per time figure. The install figures (time and peak
# memory of the setup program under Wine) are in bench/install.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${BENCH_RUNS:-1}
work=${BENCH_WORK:-/tmp/onesetup-bench}
mb=${BENCH_LZMA_MB:-41}
min_kb=${BENCH_LZMA_MIN_KB:-24}
small_mb=${BENCH_LZMA_SMALL_MB:-43}
tool=build/native/builder/onesetup
launcher=build/win32/launcher/launcher.exe
[ -f "$launcher" ] || launcher=build/native/tests/native/builder/fixture_launcher.exe
{ cmake --preset native && cmake --build --preset native --target onesetup; } >&2
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%s\t%s\t%s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }
build() { "$tool" build --source "$corpus" --product Bench --launcher "$launcher" -o "$work/$1.exe" -q "${@:2}"; }
# corpus NAME MEGABYTES [MIN_KB]: sets corpus, tar (all of the corpus's
# files, the ones the package holds) and xz_bytes.
corpus() {
  corpus=$work/$1
  bench/corpus.sh "$corpus" "${@:2}" >&2
  tar=$work/$1.tar
  tar -C "$corpus" --sort=name -cf "$tar" .
  xz_bytes=$(xz -9e -T1 -c "$tar" | wc -c)
}
size_row() {  # size_row FIGURE PACKAGE: the size figure of $work/PACKAGE.exe
  local bytes files r
  bytes=$(stat -c %s "$work/$2.exe")
  files=$(find "$corpus" -type f | wc -l)
  r=$(ratio "$bytes" "$xz_bytes")
  printf '%s\t%s\t%s\t%s\t<= 1.00\t%d B package (launcher %s), %d B xz -9e of the %d B tar; %d files\n' \
    "$1" "$r" "$r" "$r" "$bytes" "$launcher" "$xz_bytes" "$(stat -c %s "$tar")" "$files"
}

corpus "lzma-corpus-$mb-$min_kb" "$mb" "$min_kb"
times=()
for ((i = 0; i < runs; i++)); do
  t_build=$(seconds build lzma --compression lzma)
  t_xz=$(seconds xz -9e -T0 -c "$tar")
  times+=("$(ratio "$t_build" "$t_xz")")
done
build jc
size_row lzma_package_vs_xz9e lzma
printf 'lzma_build_time_vs_xz\t%s\t<= 1.5\tonesetup build --compression lzma (default -j) / xz -9e -T0, %d run(s)\n' \
  "$(printf '%s\n' "${times[@]}" | stats)" "$runs"
r=$(ratio "$(stat -c %s "$work/jc.exe")" "$xz_bytes")
printf 'jc_package_vs_xz9e\t%s\t%s\t%s\t-\t%d B package\n' "$r" "$r" "$r" "$(stat -c %s "$work/jc.exe")"

corpus "lzma-corpus-$small_mb" "$small_mb"
build lzma-small --compression lzma
size_row lzma_package_vs_xz9e_small_files lzma-small
