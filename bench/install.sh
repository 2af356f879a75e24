#!/usr/bin/env bash
# Install throughput of the x86_64 setup program under Wine. Not a test.
#   bench/install.sh [small] [large] [lzma]   (default: all three)
# Prints one tab-separated line per figure: FIGURE MIN MEDIAN MAX GOAL DETAIL.
#   install_small_files  files/s of the install run over files/s of a plain
#                        copy of the same 10,000 files of 1-4 KB
#   install_large_files  seconds of the install run of ~217 MB in ~900 files over
#                        the seconds of decoding its package plus a plain copy
#                        of its files
#   install_lzma         seconds of the install run of an LZMA package of
#                        bench/lzma.sh's corpus (41 MiB of files of at least
#                        24 KiB) over the seconds of xz -d of that corpus as
#                        one tar (xz -9e, run natively) plus a plain copy
#   setup_peak_memory_lzma  the setup program's peak working set in that run
#                        less what Wine takes for a program that does next
#                        to nothing (install_bench idle), in MiB; the goal is
#                        the largest block's dictionary plus 16 MB
# The install run is timed inside its wizard, from the install click to the
# finished page (tests/win/wizard/install_bench.cpp drives the real windows);
# the plain copy is CreateFileA/ReadFile/WriteFile, file by file, under the
# same Wine, onto the same disk. Progress goes to stderr.
# BENCH_RUNS runs per figure (default 3); BENCH_INSTALL_DIR the work folder
# (default build/bench-install; corpus, packages and the Wine prefix are kept
# there between calls).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
figures=" ${*:-small large lzma} "
want() { [[ $figures == *" $1 "* ]]; }
runs=${BENCH_RUNS:-3}
work=$(realpath -m "${BENCH_INSTALL_DIR:-$root/build/bench-install}")
mkdir -p "$work"
say() { echo "install.sh: $*" >&2; }

say "building"
{
  cmake --preset native && cmake --build --preset native --target onesetup &&
    cmake --preset win64 && cmake --build --preset win64 --target setup launcher install_bench
} >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
setup=$root/build/win64/setup/setup.exe
launcher=$root/build/win64/launcher/launcher.exe
tool=$root/build/win64/tests/win/wizard/install_bench.exe
onesetup=$root/build/native/builder/onesetup

# 10,000 files of 1-4 KB in 100 folders, cut in name order from the corpus, so
# that one machine always gives the same files.
small=$work/small
if want small && [ ! -f "$small/.done" ]; then
  say "making 10,000 small files"
  bench/corpus.sh "$work/corpus-small" 32 >/dev/null
  rm -rf "$small"
  python3 - "$work/corpus-small" "$small/src" <<'EOF'
import os, sys
corpus, out = sys.argv[1], sys.argv[2]
names = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if not f.startswith('.'))
stream = b''.join(open(n, 'rb').read() for n in names)
pos = 0
for i in range(10000):
    size = 1024 + (i * 2654435761) % 3073
    if pos + size > len(stream):
        pos = 0
    folder = os.path.join(out, 'd%02d' % (i // 100))
    os.makedirs(folder, exist_ok=True)
    ext = ('.dll', '.py', '.png', '.txt')[i % 4]
    with open(os.path.join(folder, 'f%05d%s' % (i, ext)), 'wb') as f:
        f.write(stream[pos:pos + size])
    pos += size
EOF
  touch "$small/.done"
fi

# The large files: the DLLs and Python sources of bench/corpus.sh's corpus
# for 410 MB, ~217 MB in ~900 files (its PNG icons, thousands of tiny files,
# are left to the small-file figure).
large=$work/large
if want large && [ ! -f "$large/.done" ]; then
  say "making the large corpus"
  rm -rf "$large"
  bench/corpus.sh "$work/corpus-large" 410 >/dev/null
  mkdir -p "$large/src"
  cp -al "$work/corpus-large/dll" "$work/corpus-large/py" "$large/src/"
  touch "$large/.done"
fi

# The LZMA corpus, and the same files as one tar through xz -9e.
lzma=$work/lzma
if want lzma && [ ! -f "$lzma/.done" ]; then
  say "making the LZMA corpus"
  rm -rf "$lzma"
  bench/corpus.sh "$work/corpus-lzma" 41 24 >/dev/null
  mkdir -p "$lzma/src"
  cp -al "$work/corpus-lzma/dll" "$work/corpus-lzma/py" "$work/corpus-lzma/png" "$lzma/src/"
  tar -C "$lzma/src" --sort=name -cf - . | xz -9e -T1 >"$lzma/src.tar.xz"
  touch "$lzma/.done"
fi

echo "Files for the install benchmark." >"$work/info.txt"
package() {  # package DIR [OPTION...]: DIR/pkg.exe from DIR/src, once
  [ -f "$1/pkg.exe" ] && [ "$1/pkg.exe" -nt "$launcher" ] && [ "$1/pkg.exe" -nt "$onesetup" ] && return 0
  say "packing $1/src"
  "$onesetup" build --source "$1/src" --product "OneSetup Bench" --info "$work/info.txt" \
    --launcher "$launcher" -o "$1/pkg.exe" -q "${@:2}"
}
if want small; then package "$small"; fi
if want large; then package "$large"; fi
if want lzma; then package "$lzma" --compression lzma; fi

export WINEPREFIX=${BENCH_WINEPREFIX:-$root/build/wine/prefix-bench}
# shellcheck source=scripts/wine/wine-env.sh
source scripts/wine/wine-env.sh
onesetup_wine_start
trap onesetup_wine_stop EXIT
out=$work/out
mkdir -p "$out"

tool() { nice -n 0 "$WINELOADER" "$tool" "$@"; }
install_run() {  # install_run DIR: one install run of DIR/pkg.exe, install_bench's line
  rm -rf "$out/inst"
  tool install "$setup" "$1/pkg.exe" "OneSetup Bench" "$out/inst"
}
install_secs() { install_run "$1" | cut -d' ' -f1; }
copy_secs() {  # copy_secs DIR: seconds of a plain copy of DIR/src
  rm -rf "$out/copy"
  tool copy "$1/src" "$out/copy" | cut -d' ' -f1
}

# stats FIGURE GOAL DETAIL VALUES...: the output line with min, median, max.
stats() {
  local figure=$1 goal=$2 detail=$3
  shift 3
  printf '%s\n' "$@" | sort -g | awk -v f="$figure" -v g="$goal" -v d="$detail" \
    '{ v[NR] = $1 } END { printf "%s\t%.3f\t%.3f\t%.3f\t%s\t%s\n", f, v[1], v[int((NR + 1) / 2)], v[NR], g, d }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if want small; then
  files=$(find "$small/src" -type f | wc -l)
  ratios=() inst=() copies=()
  for ((i = 1; i <= runs; i++)); do
    ti=$(install_secs "$small")
    tc=$(copy_secs "$small")
    say "small files, run $i: install ${ti}s, plain copy ${tc}s"
    inst+=("$ti") copies+=("$tc")
    ratios+=("$(awk -v i="$ti" -v c="$tc" 'BEGIN { print c / i }')")
  done
  mi=$(median "${inst[@]}") mc=$(median "${copies[@]}")
  stats install_small_files ">= 0.75" \
    "$(awk -v n="$files" -v i="$mi" -v c="$mc" 'BEGIN { printf "median: setup %.0f files/s (%.2f s), plain copy %.0f files/s (%.2f s, CreateFileA/ReadFile/WriteFile); %d files of 1-4 KB in 100 folders; ratio = setup files/s / copy files/s", n / i, i, n / c, c, n }')" \
    "${ratios[@]}"
fi

if want large; then
  mb=$(du -sbm "$large/src" | cut -f1)
  lfiles=$(find "$large/src" -type f | wc -l)
  ratios=() inst=() decs=() copies=()
  for ((i = 1; i <= runs; i++)); do
    ti=$(install_secs "$large")
    td=$(tool decode "$large/pkg.exe" | cut -d' ' -f1)
    tc=$(copy_secs "$large")
    say "large files, run $i: install ${ti}s, decode ${td}s, plain copy ${tc}s"
    inst+=("$ti") decs+=("$td") copies+=("$tc")
    ratios+=("$(awk -v i="$ti" -v d="$td" -v c="$tc" 'BEGIN { print i / (d + c) }')")
  done
  mi=$(median "${inst[@]}") md=$(median "${decs[@]}") mc=$(median "${copies[@]}")
  stats install_large_files "<= 1.1" \
    "$(awk -v n="$lfiles" -v mb="$mb" -v i="$mi" -v d="$md" -v c="$mc" 'BEGIN { printf "median: setup %.2f s (%.1f MB/s), decode of the package %.2f s + plain copy %.2f s; %d MB in %d files (DLLs and Python sources of bench/corpus.sh 410); ratio = setup s / (decode s + copy s)", i, mb / i, d, c, mb, n }')" \
    "${ratios[@]}"
fi

if want lzma; then
  mb=$(du -sbm "$lzma/src" | cut -f1)
  lfiles=$(find "$lzma/src" -type f | wc -l)
  # The dictionary of the largest block: its size, at most 64 MiB.
  dictionary=$("$onesetup" list "$lzma/pkg.exe" | awk '/^solid block/ { b = $4 > 67108864 ? 67108864 : $4; if (b > d) d = b } END { print d + 0 }')
  idle=$(tool idle)
  ratios=() inst=() decs=() copies=() peaks=() shares=() before=()
  # Each step starts with the earlier steps' writes on the disk, so that
  # none pays for another's.
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$out/inst"
    sync
    read -r ti _ peak pb <<<"$(install_run "$lzma")"
    sync
    s0=$(date +%s.%N)
    xz -dc "$lzma/src.tar.xz" >/dev/null
    td=$(awk -v s="$s0" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
    rm -rf "$out/copy"
    sync
    tc=$(copy_secs "$lzma")
    say "LZMA package, run $i: install ${ti}s (peak working set $peak B, $pb B before the run), xz -d ${td}s, plain copy ${tc}s"
    inst+=("$ti") decs+=("$td") copies+=("$tc") peaks+=("$peak") before+=("$pb")
    ratios+=("$(awk -v i="$ti" -v d="$td" -v c="$tc" 'BEGIN { print i / (d + c) }')")
    shares+=("$(awk -v p="$peak" -v w="$idle" 'BEGIN { print (p - w) / 1048576 }')")
  done
  mi=$(median "${inst[@]}") md=$(median "${decs[@]}") mc=$(median "${copies[@]}")
  stats install_lzma "<= 1.2" \
    "$(awk -v n="$lfiles" -v mb="$mb" -v i="$mi" -v d="$md" -v c="$mc" 'BEGIN { printf "median: setup %.2f s (%.1f MB/s), xz -d of the corpus as one tar (xz -9e) %.2f s + plain copy %.2f s; %d MB in %d files (bench/corpus.sh 41 24); ratio = setup s / (xz -d s + copy s)", i, mb / i, d, c, mb, n }')" \
    "${ratios[@]}"
  stats setup_peak_memory_lzma "$(awk -v d="$dictionary" 'BEGIN { printf "<= %.1f MiB", d / 1048576 + 16e6 / 1048576 }')" \
    "$(awk -v p="$(median "${peaks[@]}")" -v b="$(median "${before[@]}")" -v w="$idle" -v d="$dictionary" 'BEGIN { printf "median: peak working set of the setup program %.1f MiB, %.1f MiB before the install click (Wine and the wizard), Wine alone (install_bench idle) %.1f MiB; figure = peak - Wine alone; largest block dictionary %.1f MiB; goal = dictionary + 16 MB", p / 1048576, b / 1048576, w / 1048576, d / 1048576 }')" \
    "${shares[@]}"
fi
rm -rf "$out"
