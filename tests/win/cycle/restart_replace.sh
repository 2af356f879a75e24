#!/usr/bin/env bash
# A file held for good during a silent upgrade is in place after the next
# restart: version 1 installed, a program holds its Readme.txt, version 2
# ends with 3010; after the Wine session ends and the prefix restarts
# (wineboot -r) the file is version 2's and nothing waits any more. Then the
# same for the quiet uninstall: with Readme.txt held again it ends with
# 3010, and after the next restart nothing of the installation is left. It
# restarts the prefix, so the prefix is its own, made afresh.
#   restart_replace.sh ONESETUP LAUNCHER_EXE HOLDER_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
tool=$1 launcher=$2 holder=$3 src=$4 work=$5
rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX="$work/prefix"
source "$src/scripts/wine/wine-env.sh"
onesetup_wine_prefix
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
onesetup_wine_start
dos() { echo "Z:${1//\//\\}"; }
fail() { echo "FAIL: $*"; exit 1; }

for v in 1 2; do
  mkdir -p "$work/v$v/files"
  printf 'version %s\r\n' $v >"$work/v$v/files/Readme.txt"
  printf '[package]\nproduct = Restart Test\ninfo = info.txt\nsource = files\noutput = v%s.exe\n' $v \
    >"$work/v$v/p.ini"
  echo "Restart test" >"$work/v$v/info.txt"
  "$tool" build "$work/v$v/p.ini" --launcher "$launcher" -q
done

dir='C:\Restart Test'
unix="$WINEPREFIX/drive_c/Restart Test"
code=0
timeout 120 "$WINELOADER" "$(dos "$work/v1/v1.exe")" /S "/D=$dir" </dev/null >/dev/null 2>&1 || code=$?
[ "$code" = 0 ] || fail "version 1 ended with $code"

# Starts a program that holds Readme.txt until the Wine session ends.
hold() {
  "$WINELOADER" "$(dos "$holder")" "$dir\\Readme.txt" </dev/null >"$work/holder.out" 2>/dev/null &
  for _ in $(seq 300); do grep -q held "$work/holder.out" && break; sleep 0.1; done
  grep -q held "$work/holder.out" || fail "the holder did not open the file"
}
# Ends the Wine session (and the holder with it) and restarts the prefix.
restart() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  grep -q PendingFileRenameOperations "$WINEPREFIX/system.reg" || fail "nothing waits in the hive"
  timeout 120 "$WINELOADER" wineboot -r </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -k >/dev/null 2>&1 || true
  ! grep -q PendingFileRenameOperations "$WINEPREFIX/system.reg" || fail "something still waits"
}
hold

code=0
timeout 120 "$WINELOADER" "$(dos "$work/v2/v2.exe")" /S "/LOG=$(dos "$work/log.txt")" "/D=$dir" \
  </dev/null >/dev/null 2>&1 || code=$?
# A Linux exit status keeps the low 8 bits of 3010.
[ "$code" = $((3010 & 255)) ] || { cat "$work/log.txt"; fail "version 2 ended with $code, not 3010"; }
grep -qF "Restart needed: $dir\\Readme.txt" "$work/log.txt" || { cat "$work/log.txt"; fail "log names no file"; }
grep -q "version 1" "$unix/Readme.txt" || fail "Readme.txt replaced before the restart"

restart
grep -q "version 2" "$unix/Readme.txt" || fail "Readme.txt is not version 2's after the restart"
! ls "$unix" | grep -qi '^~TQ' || fail "a temporary file stayed: $(ls "$unix")"
echo "the held file was replaced at the restart"

onesetup_wine_start
hold
code=0
timeout 180 "$WINELOADER" "$dir\\Uninstall.exe" /S "/LOG=$(dos "$work/removal.txt")" </dev/null >/dev/null 2>&1 ||
  code=$?
[ "$code" = $((3010 & 255)) ] || { cat "$work/removal.txt"; fail "the quiet uninstall ended with $code, not 3010"; }
for line in "Delete at restart: $dir\\Readme.txt" "Delete at restart: $dir" "Exit code 3010"; do
  grep -qxF "$line" <(cut -c10- "$work/removal.txt" | tr -d '\r') || { cat "$work/removal.txt"; fail "log lacks: $line"; }
done
[ "$(ls -A "$unix")" = Readme.txt ] || fail "more than the held file is left before the restart: $(ls -A "$unix")"
# The self-deletion batch file does not wait for the restart.
temp="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Temp"
for _ in $(seq 200); do ls "$temp" | grep -qi -e '^~TQ' -e '-del\.bat$' || break; sleep 0.1; done
! ls "$temp" | grep -qi -e '^~TQ' -e '-del\.bat$' || fail "the uninstaller left in $temp: $(ls "$temp")"
restart
[ ! -e "$unix" ] || fail "left after the restart: $(ls -A "$unix")"
! grep -qi 'Uninstall\\\\Restart Test' "$WINEPREFIX/system.reg" || fail "the uninstall entry stayed"
echo "the held file and its folder were deleted at the restart"
