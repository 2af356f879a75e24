#!/usr/bin/env bash
# A signed package works as an unsigned one does: the example package, built
# with a signing command (osslsigncode and a throwaway code-signing
# certificate made by openssl), and the same package with a second, nested
# signature each install and uninstall through their windows (cycle_demo).
#   signed_cycle.sh ONESETUP LAUNCHER_EXE CYCLE_DEMO_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
tool=$1 launcher=$2 demo=$3 src=$4 work=$5
source "$src/scripts/wine/wine-env.sh"
onesetup_wine_prefix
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
