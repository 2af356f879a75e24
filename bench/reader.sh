#!/usr/bin/env bash
# The package reader of onesetup: peak memory of list, verify and extract on
# a large package (goal: bounded by its largest record), and the CPU time of
# verify against gzip -t on the same files. Not a test.
#   bench/reader.sh
# BENCH_RUNS runs per figure (default 5; extract, which writes the whole
# package out, at most 3). READER_COPIES copies of the 600 MB corpus go into
# the large package (default 3: about 300 MB of package). What is built is
# kept under build/bench/reader and reused; building the large package takes
# minutes. One line per figure, tab-separated:
#   FIGURE MIN MEDIAN MAX GOAL DETAIL
# progress on stderr.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${BENCH_RUNS:-5}
copies=${READER_COPIES:-3}
work=build/bench/reader
onesetup=build/native/builder/onesetup
launcher=build/native/tests/native/builder/fixture_launcher.exe
say() { echo "reader: $*" >&2; }

[ -x /usr/bin/time ] || { echo "reader: /usr/bin/time is missing (scripts/deps.sh installs it)" >&2; exit 1; }
if [ ! -x "$onesetup" ] || [ ! -f "$launcher" ]; then
  say "building onesetup (native preset)"
  cmake --preset native >/dev/null
  nice -n 10 cmake --build --preset native --target onesetup builder_fixture_launcher >&2
fi
mkdir -p "$work"

# corpus SIZE: the benchmark corpus of SIZE MB under build/bench.
corpus() {
  local dir=build/bench/corpus-$1
  nice -n 10 bench/corpus.sh "$dir" "$1" >/dev/null
  echo "$dir"
}

# package NAME SOURCE: builds NAME.exe from SOURCE once.
package() {
  local out=$work/$1.exe
  if [ ! -f "$out.done" ]; then
    say "building $out from $2 (once)"
    nice -n 10 "$onesetup" build --source "$2" --product Bench --launcher "$launcher" --date 1000000000 \
      -q -o "$out" >&2
    touch "$out.done"
  fi
  echo "$out"
}

# stats: min, median and max of the numbers on stdin, tab-separated.
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f\t%.2f\t%.2f", v[1], m, v[NR] }'
}

# --- (a) peak memory on a large package
big=$work/large-src
if [ ! -f "$big/.copies-$copies" ]; then
  src=$(corpus 600)
  rm -rf "$big"
  mkdir -p "$big"
  for i in $(seq "$copies"); do cp -al "$src" "$big/copy$i"; done
  rm -f "$big"/copy*/.corpus-*
  touch "$big/.copies-$copies"
  rm -f "$work/large.exe.done"
fi
large=$(package large "$big")
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
size=$(stat -c %s "$large")
# The largest record (packed) and the largest content among the entries;
# the list columns are fixed: flags (32), size (10), packed (10).
read -r content record < <("$onesetup" list "$large" |
  awk 'substr($0, 34, 10) ~ /^ *[0-9]+$/ { s = substr($0, 34, 10) + 0; p = substr($0, 45, 10) + 0
         if (s > u) u = s; if (p > r) r = p } END { print u + 0, r + 0 }')
# What a reader needs: the largest record and its content, the descriptor
# record with the parsed descriptor, and the process itself.
descriptor=$("$onesetup" list "$large" | awk '/ entries, descriptor record / { print $(NF - 1) }')
bound=$(awk -v c="$content" -v r="$record" -v d="$descriptor" 'BEGIN { printf "%.0f", (c + r + 4 * d) / 1048576 + 16 }')
detail="package $(mb "$size") MB; largest record $(mb "$record") MB packed, $(mb "$content") MB content; descriptor record $(mb "$descriptor") MB; bound = record + content + 4 x descriptor + 16 MB"

out=$work/extracted
for command in list verify extract; do
  n=$runs
  [ "$command" = extract ] && [ "$n" -gt 3 ] && n=3
  say "$command: $n runs on $large"
  kb=() secs=()
  for _ in $(seq "$n"); do
    rm -rf "$out"
    case $command in
      list) args=(list "$large") ;;
      verify) args=(verify "$large") ;;
      extract) args=(extract "$large" "$out") ;;
    esac
    /usr/bin/time -f '%M %e' -o "$work/time" "$onesetup" "${args[@]}" >/dev/null
    read -r k s < "$work/time"
    kb+=("$k")
    secs+=("$s")
  done
  rm -rf "$out"
  mem=$(printf '%s\n' "${kb[@]}" | awk '{ printf "%.1f\n", $1 / 1024 }' | stats)
  wall=$(printf '%s\n' "${secs[@]}" | stats | cut -f2)
  printf 'onesetup %s peak memory (MB)\t%s\t< %s MB\t%s; median %s s\n' "$command" "$mem" "$bound" "$detail" "$wall"
done

# --- (a2) list of the large package whose launcher's "PE\0\0" has one byte
# changed: the version lookup must stay as small as on the intact package.
damaged=$work/large-damaged.exe
if [ ! -f "$damaged.done" ] || [ "$damaged.done" -ot "$large" ]; then
  say "copying $large with a damaged PE signature (once)"
  cp "$large" "$damaged"
  pe=$(od -An -t u4 -j 60 -N 4 "$damaged" | tr -d ' ')
  printf 'X' | dd of="$damaged" bs=1 seek=$((pe + 1)) conv=notrunc status=none
  touch "$damaged.done"
fi
for which in intact damaged; do
  pkg=$large
  [ "$which" = damaged ] && pkg=$damaged
  kb=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%M' -o "$work/time" "$onesetup" list "$pkg" >/dev/null
    kb+=("$(cat "$work/time")")
  done
  mem=$(printf '%s\n' "${kb[@]}" | awk '{ printf "%.1f\n", $1 / 1024 }' | stats)
  printf 'onesetup list peak memory, launcher %s (MB)\t%s\t< 16 MB\tpackage %s MB; the version lookup reads at most the image before the first record, 16 MiB\n' \
    "$which" "$mem" "$(mb "$size")"
done

# --- (a3) inputs that are no regular file are refused before they are read
# (under a 1 GB address-space limit, so that a reader that tried would stop).
for args in "verify /dev/zero" "list /dev/zero" "extract /dev/zero $work/never" \
  "build --product Bench --source $work --launcher /dev/zero -o $work/never.exe"; do
  kb=()
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    (ulimit -v 1000000; /usr/bin/time -f '%M' -o "$work/time" "$onesetup" $args >/dev/null 2>&1) || true
    kb+=("$(tail -n 1 "$work/time")")  # after time's "Command exited with non-zero status" line
  done
  mem=$(printf '%s\n' "${kb[@]}" | awk '{ printf "%.1f\n", $1 / 1024 }' | stats)
  printf 'onesetup %s of /dev/zero peak memory (MB)\t%s\t< 16 MB\trefused as no regular file\n' "${args%% *}" "$mem"
done

# --- (b) verify CPU against gzip -t on the same files
small=$(corpus 64)
gz=$work/gz-64
if [ ! -f "$gz/.done" ]; then
  say "gzip -9 of every file of $small (once)"
  rm -rf "$gz"
  cp -r "$small" "$gz"
  rm -f "$gz"/.corpus-*
  find "$gz" -type f -print0 | nice -n 10 xargs -0 gzip -9 -n
  touch "$gz/.done"
fi
pkg=$(package corpus-64 "$small")
find "$gz" -type f -name '*.gz' -print0 > "$work/gz-list"
cpu() { awk '{ printf "%.2f", $1 + $2 }' "$work/time"; }
say "verify against gzip -t: $runs runs"
ratios=() ours=() theirs=()
for _ in $(seq "$runs"); do
  /usr/bin/time -f '%U %S' -o "$work/time" xargs -0 gzip -t < "$work/gz-list"
  g=$(cpu)
  /usr/bin/time -f '%U %S' -o "$work/time" "$onesetup" verify "$pkg" >/dev/null
  v=$(cpu)
  ratios+=("$(awk -v v="$v" -v g="$g" 'BEGIN { printf "%.3f", v / g }')")
  ours+=("$v")
  theirs+=("$g")
done
content=$(du -sb --exclude='.corpus-*' "$small" | cut -f1)
printf 'onesetup verify CPU / gzip -t CPU\t%s\t<= 0.67\tmedian verify %s s, gzip -t %s s (user+sys) over %s MB of content in %s files\n' \
  "$(printf '%s\n' "${ratios[@]}" | stats)" "$(printf '%s\n' "${ours[@]}" | stats | cut -f2)" \
  "$(printf '%s\n' "${theirs[@]}" | stats | cut -f2)" "$(mb "$content")" "$(grep -c -z . "$work/gz-list")"
