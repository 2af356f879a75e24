#!/usr/bin/env bash
# A user package as the registry files see it: after a silent install and
# the end of the Wine session (wineserver -k) the uninstall entry is in the
# user's hive (user.reg) alone and the machine's (system.reg) holds nothing
# of the product; after the quiet uninstall neither does. Its own prefix,
# since the session ends in between.
#   scope_hives.sh ONESETUP LAUNCHER_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
tool=$1 launcher=$2 src=$3 work=$4
rm -rf "$work" && mkdir -p "$work/files"
export WINEPREFIX="$work/prefix"
source "$src/scripts/wine/wine-env.sh"
onesetup_wine_prefix
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
dos() { echo "Z:${1//\//\\}"; }
fail() { echo "FAIL: $*"; exit 1; }

printf 'hello\r\n' >"$work/files/Readme.txt"
"$tool" build --product "Hive Scope" --source "$work/files" --shortcut Readme.txt --scope user \
  --launcher "$launcher" -q -o "$work/setup.exe"
user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -1)
dir="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Hive Scope"

onesetup_wine_start
code=0
timeout 120 "$WINELOADER" "$(dos "$work/setup.exe")" /S </dev/null >/dev/null 2>&1 || code=$?
[ "$code" = 0 ] || fail "install ended with $code"
[ -f "$dir/Readme.txt" ] || fail "nothing in $dir"
[ -f "$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Hive Scope/Readme.lnk" ] ||
  fail "no shortcut in the user's Start menu"
"$WINESERVER" -k >/dev/null 2>&1 || true
grep -q 'Uninstall\\\\Hive Scope\]' "$WINEPREFIX/user.reg" || fail "no entry in user.reg"
grep -q '"InstallLocation"="C:\\\\users\\\\'"$user"'\\\\AppData\\\\Local\\\\Programs\\\\Hive Scope"' \
  "$WINEPREFIX/user.reg" || fail "user.reg names another installation folder"
! grep -q 'Hive Scope' "$WINEPREFIX/system.reg" || fail "system.reg names the product"

onesetup_wine_start
quiet="C:\\users\\$user\\AppData\\Local\\Programs\\Hive Scope\\uninstall.EXE"
code=0
timeout 120 "$WINELOADER" "$quiet" /S </dev/null >/dev/null 2>&1 || code=$?
[ "$code" = 0 ] || fail "quiet uninstall ended with $code"
"$WINESERVER" -k >/dev/null 2>&1 || true
[ ! -e "$dir" ] || fail "$dir stayed: $(ls -A "$dir")"
! grep -q 'Hive Scope' "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" || fail "an entry stayed"
echo "the entry lived in the user's hive alone"
