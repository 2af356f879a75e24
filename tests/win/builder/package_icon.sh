#!/usr/bin/env bash
# The package's own icon as Windows shows it: a package built with
# `--icon` (16, 32 and 48 pixels and a 256-pixel PNG image, as icon tools
# write them) shows the new picture, and still installs, with the icon in
# the installation as the uninstall entry's DisplayIcon.
#   package_icon.sh LINUX_ONESETUP LAUNCHER_EXE ICON_PROBE_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
tool=$1 launcher=$2 probe=$3 src=$4 work=$5
source "$src/scripts/wine/wine-env.sh"
onesetup_wine_prefix
rm -rf "$work" && mkdir -p "$work"
convert -size 256x256 xc:'#1060c0' -define icon:auto-resize=256,48,32,16 "$work/product.ico"
"$tool" build "$src/example/example.ini" --launcher "$launcher" --icon "$work/product.ico" -o "$work/withicon.exe" -q
"$tool" build "$src/example/example.ini" --launcher "$launcher" -o "$work/plain.exe" -q
win() { timeout 120 "$WINELOADER" "$@" | tr -d '\r'; }
dos() { echo "Z:${1//\//\\}"; }
shown=$(win "$probe" "$(dos "$work/withicon.exe")")
plain=$(win "$probe" "$(dos "$work/plain.exe")")
echo "with the icon: $shown"
echo "without:       $plain"
[ "$shown" = "icons 1 size 48x48 centre 1060c0" ] || { echo "FAIL: the package does not show its icon"; exit 1; }
[ "$plain" != "$shown" ] || { echo "FAIL: the launcher's own icon looks like the new one"; exit 1; }
win "$(dos "$work/withicon.exe")" /S '/D=C:\IconPackage' >/dev/null && rc=0 || rc=$?
[ "$rc" = 0 ] || { echo "FAIL: the package with an icon ended with $rc"; exit 1; }
[ -f "$WINEPREFIX/drive_c/IconPackage/Readme.txt" ] || { echo "FAIL: nothing installed"; exit 1; }
# The icon stays in the installation, and the uninstall entry shows it.
cmp -s "$work/product.ico" "$WINEPREFIX/drive_c/IconPackage/product.ico" || { echo "FAIL: icon not installed"; exit 1; }
entry=$(win reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Example Product' /v DisplayIcon)
echo "$entry" | grep -qF 'C:\IconPackage\product.ico' || { echo "FAIL: DisplayIcon: $entry"; exit 1; }
echo "package icon: OK"
