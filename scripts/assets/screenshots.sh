#!/usr/bin/env bash
# Saves a picture of each wizard page of the example product into
# build/screenshots/, at 96 and at 144 DPI, running the setup program under
# Xvfb with Wine's x11 driver in a prefix of its own.
#
#   scripts/assets/screenshots.sh [WIN64_BUILD] [ONESETUP_TOOL]
#
# Needs the win64 build (setup, launcher, wizard_screenshots) and the native
# onesetup tool; 32-bit programs cannot run here, so the package is made
# with the x86_64 launcher.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root=$PWD
build=$(cd "${1:-build/win64}" && pwd)
onesetup=${2:-build/native/builder/onesetup}
out=$root/build/screenshots
mkdir -p "$out"
rm -f "$out"/*.bmp "$out"/*.png

export WINEPREFIX=$root/build/wine/screenshots
export ONESETUP_WINE_GRAPHICS=x11

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" &
xvfb=$!
cleanup() {
  onesetup_wine_stop 2>/dev/null || true   # Wine before the display it uses
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

source scripts/wine/wine-env.sh
onesetup_wine_start

# The example's files and entries; its version texts are left out, since the
# pages do not show them and they need not fit the launcher at hand.
ini=$out/example.ini
sed -e '/^\[version\]/,/^\[/{/^\[version\]/d;/^[^[]/d}' \
    -e "s|^info *= *|info = $root/example/|" -e "s|^source *= *|source = $root/example/|" \
    example/example.ini >"$ini"
"$onesetup" build "$ini" --launcher "$build/launcher/launcher.exe" \
  --output "$out/ExampleSetup.exe" >/dev/null
product=$(sed -n 's/^product *= *//p' example/example.ini | head -n1)

# Each page at 96 DPI and at 144 (the "-144dpi" pictures), where the
# layout must grow with the fonts. Wine reads the DPI when a program starts.
dos() { echo "Z:${1//\//\\}"; }
for dpi in 96 144; do
  timeout 60 "$WINELOADER" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  suffix=""
  [ "$dpi" = 96 ] || suffix="-${dpi}dpi"
  # A fresh target each time, or the wizard would ask about an existing one.
  rm -rf "$WINEPREFIX/drive_c/ScreenshotInstall"
  timeout 120 "$WINELOADER" "$build/tests/win/wizard/wizard_screenshots.exe" \
    "$(dos "$build/setup/setup.exe")" "$(dos "$out/ExampleSetup.exe")" "$product" \
    'C:\ScreenshotInstall' "$(dos "$out")" "$suffix"
done

# The same pages and the uninstaller's windows for a product whose texts
# and names are Greek, Cyrillic and Japanese (the "-unicode" pictures), at 96
# DPI. Wine draws the CJK characters with the font that deps.sh installs,
# linked behind its dialog fonts.
timeout 60 "$WINELOADER" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
  timeout 60 "$WINELOADER" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null
done
unicode=$out/unicode
rm -rf "$unicode"
mkdir -p "$unicode/files/Данные" "$unicode/files/日本語"
printf 'Καλώς ήρθατε! Добро пожаловать! ようこそ。\r\nΑυτό το πρόγραμμα εγκαθιστά το προϊόν. 製品をインストールします。\r\n' \
  >"$unicode/info.txt"
printf 'κείμενο\r\n' >"$unicode/files/Данные/κείμενο.txt"
printf 'ファイル\r\n' >"$unicode/files/日本語/ファイル.txt"
unicode_product='Ελληνικά Кириллица 製品'
printf '[package]\nproduct = %s\ninfo = info.txt\nsource = files\noutput = セットアップ.exe\n\n[entries]\nshortcut = Данные/κείμενο.txt\n' \
  "$unicode_product" >"$unicode/project.ini"
"$onesetup" build "$unicode/project.ini" --launcher "$build/launcher/launcher.exe" >/dev/null
rm -rf "$WINEPREFIX/drive_c/ScreenshotInstall"
timeout 120 "$WINELOADER" "$build/tests/win/wizard/wizard_screenshots.exe" \
  "$(dos "$build/setup/setup.exe")" "$(dos "$unicode/セットアップ.exe")" "$unicode_product" \
  'C:\ScreenshotInstall\Ελληνικά 製品' "$(dos "$out")" "-unicode"

for bmp in "$out"/*.bmp; do
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
ls "$out"/*.png
