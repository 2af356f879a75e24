#!/usr/bin/env bash
# onesetup build on the benchmark corpus (bench/corpus.sh). Not a test.
#   bench/builder.sh
# Prints one tab-separated line per figure:
#   FIGURE  MIN  MEDIAN  MAX  GOAL  DETAIL
#   builder_peak_memory_150mb  peak resident memory (MB) building a ~150 MB source
#   builder_peak_memory_1gib   the same for a ~1 GiB source (one run: it is long)
#   builder_peak_memory_random_30mb  peak resident memory (MB) building one
#                              file of 30 MB of random bytes (stored in the end)
#   builder_peak_memory_one_200mb   the same for one file of 200 MB (the
#                              corpus's files one after the other)
#   builder_peak_memory_zeros_2gib  the same for one sparse file of 2^31 - 1
#                              zero bytes (packed a window at a time)
#   builder_parallel_speedup   wall time of -j 1 / wall time of the default (one
#                              thread per processor) on the ~51 MB corpus;
#                              DETAIL also gives the fixed cost per file, from
#                              many small files at -j 1
#   builder_throughput_vs_before  wall time of the builder as it was before
#                              records were streamed and packed on several
#                              threads (commit efaadb89bc87, built once into
#                              build/bench/builder-before with the native
#                              preset's flags) / wall time of today's default
#                              -j, on the ~51 MB corpus; the two packages must
#                              hold the same files (the packing differs since
#                              the encoder searches wider); "n/a" without the
#                              git history
#   builder_packed_vs_gzip     all data records of the ~51 MB corpus / gzip -9 of
#                              each file, summed (PE and text apart in DETAIL,
#                              and the builder before on the same corpus)
# BENCH_RUNS (default 5) runs per figure; the memory figures take at most 3
# (150 MB) and 1 (1 GiB and the single files). BENCH_WORK (default /tmp/onesetup-bench) keeps the
# corpora between calls. Progress goes to stderr.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${BENCH_RUNS:-5}
work=${BENCH_WORK:-/tmp/onesetup-bench}
tool=build/native/builder/onesetup
launcher=build/native/tests/native/builder/fixture_launcher.exe
say() { echo "builder.sh: $*" >&2; }
before_commit=efaadb89bc875daf182a62e44100d7a60b0da699
before_dir=build/bench/builder-before
before_tool=$before_dir/build/builder/onesetup

# Builds the builder of $before_commit once, from the git history; returns
# non-zero when that history is not there.
build_before() {
  [ -x "$before_tool" ] && return 0
  git cat-file -e "$before_commit^{commit}" 2>/dev/null || return 1
  say "building the builder of ${before_commit:0:12} into $before_dir"
  rm -rf "$before_dir" && mkdir -p "$before_dir/src"
  git archive "$before_commit" | tar -x -C "$before_dir/src"
  cmake -S "$before_dir/src" -B "$before_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONESETUP_TESTS=OFF >&2
  cmake --build "$before_dir/build" --target onesetup -j 2 >&2
}
have_before=0
build_before && have_before=1

[ -d build/native ] || cmake --preset native >&2
cmake --build --preset native --target onesetup builder_fixture_launcher >&2
mkdir -p "$work"
bench/corpus.sh "$work/c64" 64 >&2
bench/corpus.sh "$work/c280" 280 >&2
export SOURCE_DATE_EPOCH=1700000000 TZ=UTC

# min, median, max of the numbers on stdin, with `digits` decimals.
spread() {
  sort -g | awk -v d="${1:-2}" '{ v[NR] = $1 } END {
    printf "%.*f\t%.*f\t%.*f", d, v[1], d, v[int((NR + 1) / 2)], d, v[NR] }'
}

# build SOURCE OUTPUT [options]: runs onesetup build; prints "SECONDS KIB" (wall
# time and peak resident memory).
build() {
  local source=$1 output=$2
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/time.txt" \
    "$tool" build --source "$source" --product Bench --launcher "$launcher" -o "$output" -q "$@"
  cat "$work/time.txt"
}

# --- peak memory ---------------------------------------------------------
memory_figure() {  # memory_figure NAME SOURCE RUNS
  local name=$1 source=$2 n=$3 mb size
  size=$(find -L "$source" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  : >"$work/mem.txt"
  for ((r = 1; r <= n; r++)); do
    say "$name: run $r of $n ($((size / 1000000)) MB source)"
    build "$source" "$work/mem.exe" | awk '{ printf "%.1f\n", $2 / 1024 }' >>"$work/mem.txt"
  done
  local note="$n run(s)"
  [ "$n" -eq 1 ] && note="one run (a long one)"
  printf '%s\t%s\t< 80 MB\tsource %d MB in %d files; output %d MB; default -j (%d processors); %s\n' \
    "$name" "$(spread 1 <"$work/mem.txt")" "$((size / 1000000))" "$(find -L "$source" -type f | wc -l)" \
    "$(($(stat -c %s "$work/mem.exe") / 1000000))" "$(nproc)" "$note"
}
memory_figure builder_peak_memory_150mb "$work/c280" "$((runs < 3 ? runs : 3))"

# About 1 GiB: the 150 MB corpus seven times over, as hard links.
if [ ! -f "$work/c1g/.complete" ]; then
  rm -rf "$work/c1g" && mkdir -p "$work/c1g"
  for k in 1 2 3 4 5 6 7; do cp -al "$work/c280" "$work/c1g/copy$k"; done
  touch "$work/c1g/.complete"
fi
memory_figure builder_peak_memory_1gib "$work/c1g" 1
rm -f "$work/mem.exe"

# One large file each, which is read and packed a window at a time.
one_file_figure() {  # one_file_figure NAME FOLDER DETAIL
  local name=$1 source=$2 detail=$3 result mb
  say "$name: one run"
  result=$(build "$source" "$work/one.exe")
  mb=$(echo "$result" | awk '{ printf "%.1f", $2 / 1024 }')
  printf '%s\t%s\t%s\t%s\t< 80 MB\t%s; output %d MB in %s s; default -j (%d processors); one run\n' \
    "$name" "$mb" "$mb" "$mb" "$detail" "$(($(stat -c %s "$work/one.exe") / 1000000))" "${result%% *}" "$(nproc)"
  rm -f "$work/one.exe"
}
if [ ! -f "$work/random30/random.bin" ]; then
  mkdir -p "$work/random30"
  head -c 30000000 /dev/urandom >"$work/random30/random.bin"
fi
one_file_figure builder_peak_memory_random_30mb "$work/random30" "one file of 30 MB of random bytes"
if [ ! -f "$work/one200/big.bin" ]; then
  mkdir -p "$work/one200"
  { for k in 1 2; do find "$work/c280" -type f ! -name '.corpus-*' | sort | xargs cat 2>/dev/null; done || true; } |
    head -c 200000000 >"$work/one200/big.bin"
fi
one_file_figure builder_peak_memory_one_200mb "$work/one200" "one file of 200 MB: the ~150 MB corpus's files end to end, twice"
mkdir -p "$work/zeros2g"
truncate -s 2147483647 "$work/zeros2g/zeros.bin"
one_file_figure builder_peak_memory_zeros_2gib "$work/zeros2g" "one sparse file of 2^31 - 1 zero bytes"

# --- threads ---------------------------------------------------------------
: >"$work/speedup.txt"
for ((r = 1; r <= runs; r++)); do
  say "parallel speedup: run $r of $runs"
  one=$(build "$work/c64" "$work/j1.exe" -j 1 | cut -d' ' -f1)
  all=$(build "$work/c64" "$work/jn.exe" | cut -d' ' -f1)
  cmp -s "$work/j1.exe" "$work/jn.exe" || { say "FAIL: -j 1 and the default made different packages"; exit 1; }
  before=0
  if [ "$have_before" = 1 ]; then
    before=$(tool=$before_tool build "$work/c64" "$work/before.exe" | cut -d' ' -f1)
    if [ "$r" = 1 ]; then
      rm -rf "$work/x-before" "$work/x-today"
      "$tool" extract "$work/before.exe" "$work/x-before" >/dev/null
      "$tool" extract "$work/jn.exe" "$work/x-today" >/dev/null
      diff -r "$work/x-before" "$work/x-today" >/dev/null ||
        { say "FAIL: the builder before and today's made packages of different files"; exit 1; }
      rm -rf "$work/x-before" "$work/x-today"
    fi
  fi
  echo "$one $all $before" >>"$work/speedup.txt"
done
# The fixed cost per file: the same 3 MB of Python sources as 3000 files of
# 1000 bytes and as 375 files of 8000 bytes; the difference in time over the
# difference in files.
small="$work/small"
if [ ! -f "$small/.complete" ]; then
  rm -rf "$small" && mkdir -p "$small/many" "$small/few"
  { find "$work/c64/py" -type f | sort | xargs cat || true; } | head -c 3000000 >"$small/all.py"
  split -b 1000 -a 4 -d "$small/all.py" "$small/many/f"
  split -b 8000 -a 4 -d "$small/all.py" "$small/few/f"
  rm "$small/all.py"
  touch "$small/.complete"
fi
: >"$work/small.txt"
for ((r = 1; r <= runs; r++)); do
  say "fixed cost per file: run $r of $runs"
  many=$(build "$small/many" "$work/small.exe" -j 1 | cut -d' ' -f1)
  few=$(build "$small/few" "$work/small.exe" -j 1 | cut -d' ' -f1)
  echo "$many $few" | awk '{ print ($1 - $2) / (3000 - 375) * 1000 }' >>"$work/small.txt"
done
c64_bytes=$(find "$work/c64" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
median() { sort -g | sed -n "$(((runs + 1) / 2))p"; }
med_one=$(awk '{ print $1 }' "$work/speedup.txt" | median)
med_all=$(awk '{ print $2 }' "$work/speedup.txt" | median)
printf 'builder_parallel_speedup\t%s\t>= 2.0\t-j 1 %.1f s (%.2f MB/s), default -j (%d processors) %.1f s (%.2f MB/s), medians, same bytes; fixed cost per file %.2f ms (median, -j 1: 3 MB of sources as 3000 files against 375)\n' \
  "$(awk '{ print $1 / $2 }' "$work/speedup.txt" | spread 2)" \
  "$med_one" "$(awk -v b="$c64_bytes" -v t="$med_one" 'BEGIN { print b / t / 1e6 }')" \
  "$(nproc)" "$med_all" "$(awk -v b="$c64_bytes" -v t="$med_all" 'BEGIN { print b / t / 1e6 }')" \
  "$(median <"$work/small.txt")"
if [ "$have_before" = 1 ]; then
  med_before=$(awk '{ print $3 }' "$work/speedup.txt" | median)
  printf 'builder_throughput_vs_before\t%s\t>= 2.0\tbefore (%s) %.1f s (%.2f MB/s), today default -j (%d processors) %.1f s (%.2f MB/s), medians, same files\n' \
    "$(awk '{ print $3 / $2 }' "$work/speedup.txt" | spread 2)" "${before_commit:0:12}" \
    "$med_before" "$(awk -v b="$c64_bytes" -v t="$med_before" 'BEGIN { print b / t / 1e6 }')" \
    "$(nproc)" "$med_all" "$(awk -v b="$c64_bytes" -v t="$med_all" 'BEGIN { print b / t / 1e6 }')"
else
  printf 'builder_throughput_vs_before\tn/a\tn/a\tn/a\t>= 2.0\tno git history here to build the builder of %s from\n' "${before_commit:0:12}"
fi
rm -f "$work/jn.exe" "$work/small.exe"

# --- packed size against gzip -9 per file ------------------------------------
say "packed size: listing the records and gzipping every file"
# packed_sizes PACKAGE: "PART BYTES" per corpus part and for "all".
packed_sizes() {
  "$tool" list "$1" | awk '
  / 0x2020  \\/ {
    for (k = 1; k <= NF; k++) if ($k ~ /%$/) break
    path = substr($0, index($0, " 0x2020  \\") + 10)
    split(path, part, "\\")
    packed[part[1]] += $(k - 1); packed["all"] += $(k - 1)
  }
  END { for (c in packed) print c, packed[c] }'
}
packed_sizes "$work/j1.exe" >"$work/packed.txt"
if [ -f "$work/before.exe" ]; then
  packed_sizes "$work/before.exe" | sed 's/^/before-/' >>"$work/packed.txt"
  rm -f "$work/before.exe"
fi
rm -rf "$work/gz" && cp -r "$work/c64" "$work/gz" && rm -f "$work/gz"/.corpus-*
gzip -9 -n -r "$work/gz"
for part in dll py png; do
  echo "$part $(find "$work/gz/$part" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')"
done >"$work/gzip.txt"
rm -rf "$work/gz"
awk 'NR == FNR { packed[$1] = $2; next } { gz[$1] = $2; gz["all"] += $2 }
  END {
    r = packed["all"] / gz["all"]
    before = ""
    if (packed["before-all"] > 0)
      before = sprintf("; the builder before: %.3f (PE %.3f, text %.3f)", packed["before-all"] / gz["all"],
                       packed["before-dll"] / gz["dll"], packed["before-py"] / gz["py"])
    printf "builder_packed_vs_gzip\t%.3f\t%.3f\t%.3f\t<= 0.92\tall records %d bytes, gzip -9 per file %d; PE (dll) %.3f, text (py) %.3f, PNG %.3f%s (one build: sizes do not vary)\n",
      r, r, r, packed["all"], gz["all"], packed["dll"] / gz["dll"], packed["py"] / gz["py"], packed["png"] / gz["png"], before
  }' "$work/packed.txt" "$work/gzip.txt"
rm -f "$work/j1.exe"
