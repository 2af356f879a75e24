#!/usr/bin/env bash
# A signed package works as an unsigned one does: the example package, built
# with a signing command (osslsigncode and a throwaway code-signing
# certificate made by openssl), and the same package with a second, nested
# signature each install and uninstall through their windows (cycle_demo).
# Every program in it is signed: the setup program and the uninstaller that
# `extract --programs` takes out verify, and so does the Uninstall.exe that
# a silent install writes, which carries the product's version texts.
# With i686 as MODE, the i686 programs run (under the emulator of the
# win32-run tests) through the silent install and uninstall only: the
# windows of the cycle are the x86_64 run's.
#   signed_cycle.sh ONESETUP LAUNCHER_EXE CYCLE_DEMO_EXE SOURCE_DIR WORK_DIR [MODE]
set -euo pipefail
tool=$1 launcher=$2 demo=$3 src=$4 work=$5 mode=${6:-x86_64}
source "$src/scripts/wine/wine-env.sh"
if [ "$mode" = i686 ]; then
  export WINEPREFIX="$onesetup_i686_prefix"
  runner=$src/scripts/wine/wine32-run.sh
else
  onesetup_wine_prefix
  runner=$WINELOADER
fi
rm -rf "$work" && mkdir -p "$work"
cd "$work"
dos() { echo "Z:${1//\//\\}"; }

echo throwaway >pass.txt
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=OneSetup Test Publisher' \
  -addext extendedKeyUsage=codeSigning -keyout key.pem -out cert.pem 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx -passout file:pass.txt
sign='osslsigncode sign -pkcs12 cert.pfx -readpass pass.txt -n "Example Product"'

"$tool" build "$src/example/example.ini" --launcher "$launcher" --output "$work/signed.exe" -q \
  --sign "$sign -in {in} -out {out}"
osslsigncode sign -nest -h sha512 -pkcs12 cert.pfx -readpass pass.txt -n "Example Product" \
  -in signed.exe -out nested.exe >/dev/null

"$tool" verify signed.exe | grep -qx "signed: package, setup program, uninstaller" ||
  { "$tool" verify signed.exe; echo "FAIL: verify does not name the three signatures"; exit 1; }
"$tool" extract --programs signed.exe programs >/dev/null
for program in Setup.exe Uninstall.exe; do
  osslsigncode verify -CAfile cert.pem -in "programs/$program" >"$program.verify" 2>&1 ||
    { cat "$program.verify"; echo "FAIL: $program in the package is not signed"; exit 1; }
  echo "$program in the package: $(grep -c '^Signature verification: ok' "$program.verify") signature verified"
done

# A silent install writes the signed uninstaller as it is.
dir='C:\Signed Example'
code=0
timeout 600 "$runner" "$(dos "$work/signed.exe")" /S "/D=$dir" </dev/null >/dev/null 2>&1 || code=$?
[ "$code" = 0 ] || { echo "FAIL: silent install ended with $code"; exit 1; }
installed="$WINEPREFIX/drive_c/Signed Example/Uninstall.exe"
cmp "$installed" programs/Uninstall.exe || { echo "FAIL: Uninstall.exe is not the signed uninstaller"; exit 1; }
osslsigncode verify -CAfile cert.pem -in "$installed" >installed.verify 2>&1 ||
  { cat installed.verify; echo "FAIL: the installed Uninstall.exe does not verify"; exit 1; }
for text in "Uninstall Example Product" "Example Product" "Public domain" "Uninstall.exe"; do
  strings -el "$installed" | grep -qx "$text" || { echo "FAIL: no version text \"$text\" in Uninstall.exe"; exit 1; }
done
echo "installed Uninstall.exe: signed, with the product's version texts"
code=0
timeout 600 "$runner" "$dir\Uninstall.exe" /S </dev/null >/dev/null 2>&1 || code=$?
[ "$code" = 0 ] || { echo "FAIL: silent uninstall ended with $code"; exit 1; }

# A signed setup program that is damaged in the package is not run, and
# neither is the launcher's unsigned copy in its place: nothing starts.
python3 - signed.exe damaged.exe <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'OneSetup signed\x1a')
offset, size = struct.unpack_from('<II', data, at + 16)
data[offset + size // 2] ^= 1
open(sys.argv[2], 'wb').write(data)
PY
code=0
timeout 600 "$runner" "$(dos "$work/damaged.exe")" /S '/D=C:\Damaged Example' </dev/null >/dev/null 2>&1 || code=$?
[ "$code" = 3 ] || { echo "FAIL: a damaged signed setup program ended with $code, not 3"; exit 1; }
[ ! -e "$WINEPREFIX/drive_c/Damaged Example" ] || { echo "FAIL: a damaged package installed"; exit 1; }
echo "a damaged signed setup program starts nothing"

if [ "$mode" = i686 ]; then
  echo "the signed i686 package installs and uninstalls silently"
  exit 0
fi

for pkg in signed.exe nested.exe; do
  echo "== $pkg"
  osslsigncode verify -CAfile cert.pem -in "$pkg" | grep -E "^(Number of verified|Succeeded)"
  "$tool" verify "$pkg" | grep -q ": OK, .* signed$" || { echo "FAIL: onesetup verify $pkg"; exit 1; }
  if ! timeout 300 "$WINELOADER" "$demo" "$(dos "$work/$pkg")" </dev/null >"$pkg.log" 2>&1; then
    cat "$pkg.log"
    echo "FAIL: $pkg did not install and uninstall cleanly"
    exit 1
  fi
  grep -E "^== " "$pkg.log"
done
echo "signed and nested-signed packages install and uninstall"
