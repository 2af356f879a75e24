#!/usr/bin/env bash
# The Windows build of onesetup, run under Wine, must make the same package
# as the Linux build from the same inputs, and read it back the same way.
#   onesetup_on_windows.sh WIN_ONESETUP_EXE LINUX_ONESETUP LAUNCHER_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
win_tool=$1 linux_tool=$2 launcher=$3 src=$4 work=$5
source "$src/scripts/wine/wine-env.sh"
onesetup_wine_prefix
rm -rf "$work" && mkdir -p "$work"
cd "$src"
export SOURCE_DATE_EPOCH=1700000000 TZ=UTC
win() { timeout 120 "$WINELOADER" "$win_tool" "$@"; }

win build example/example.ini --launcher "$launcher" --output "$work/win.exe" -q
"$linux_tool" build example/example.ini --launcher "$launcher" --output "$work/linux.exe" -q
cmp "$work/win.exe" "$work/linux.exe" || { echo "FAIL: packages differ"; exit 1; }
# Packed on three threads (and so with other timing), still the same bytes.
win build example/example.ini --launcher "$launcher" --output "$work/win-j3.exe" -q -j 3
cmp "$work/win-j3.exe" "$work/linux.exe" || { echo "FAIL: -j 3 made another package"; exit 1; }

win verify "$work/win.exe" | tr -d '\r' | grep -q ": OK, " || { echo "FAIL: verify"; exit 1; }
diff <(win list "$work/win.exe" | tr -d '\r') <("$linux_tool" list "$work/linux.exe") ||
  { echo "FAIL: list output differs"; exit 1; }

win extract "$work/win.exe" "$work/out-win" >/dev/null
"$linux_tool" extract "$work/linux.exe" "$work/out-linux" >/dev/null
diff -r "$work/out-win" "$work/out-linux" || { echo "FAIL: extracted trees differ"; exit 1; }

# A flipped byte in a data record: verify fails and says so.
cp "$work/win.exe" "$work/bad.exe"
offset=$(( $(stat -c %s "$launcher") + 40 ))
printf '\xff' | dd of="$work/bad.exe" bs=1 seek=$offset conv=notrunc status=none
if win verify "$work/bad.exe" >"$work/bad.txt"; then echo "FAIL: verify accepted a damaged package"; exit 1; fi
grep -q "^entry " "$work/bad.txt" || { echo "FAIL: verify named no entry"; cat "$work/bad.txt"; exit 1; }
# --version finds the program's own path, from which the stubs folder is looked up.
win --version | tr -d '\r' >"$work/version.txt"
grep -q "^onesetup [0-9]" "$work/version.txt" && grep -q "^stubs: .*beside .*onesetup\.exe)$" "$work/version.txt" ||
  { echo "FAIL: --version"; cat "$work/version.txt"; exit 1; }
# The signing command starts as a Windows program (no shell between); a
# command that leaves its file unsigned (the uninstaller, the first one it
# gets) fails the build, writing nothing.
# (A Windows path: copy would take a leading / for a switch.)
if win build example/example.ini --launcher "$launcher" --output "Z:${work//\//\\}\\unsigned.exe" -q \
    --sign 'cmd /c copy /b {in} {out}' >"$work/sign.txt" 2>&1; then
  echo "FAIL: an unsigned result was accepted"; exit 1
fi
grep -q "left the uninstaller unsigned" "$work/sign.txt" || { echo "FAIL: signing"; cat "$work/sign.txt"; exit 1; }
[ ! -e "$work/unsigned.exe" ] && [ -z "$(ls "$work" | grep '\.tmp$')" ] ||
  { echo "FAIL: a failed signing left files"; ls "$work"; exit 1; }
# A file too large to pack in memory is read a window at a time and its
# record written into the output as it is made; random bytes are stored in
# the end, so the output is cut back and written again.
mkdir -p "$work/big"
head -c $((16 << 20)) /dev/urandom >"$work/big/random.bin"
win build --source "$work/big" --product Big --launcher "$launcher" --output "$work/big-win.exe" -q
"$linux_tool" build --source "$work/big" --product Big --launcher "$launcher" --output "$work/big-linux.exe" -q
cmp "$work/big-win.exe" "$work/big-linux.exe" || { echo "FAIL: the packages of a large file differ"; exit 1; }
rm -rf "$work/big" "$work/big-win.exe" "$work/big-linux.exe"
echo "onesetup.exe matches the Linux build: build (also -j 3, and a large file), verify, list, extract, --version; runs a signing command"
