#!/usr/bin/env bash
# Makes the Debian package of the builder, build/native/package/onesetup_VERSION_ARCH.deb:
# onesetup, its manual page, the example project and the launcher stubs.
# Builds only what the package needs: the native builder, and the launcher
# of the win32 preset (the i686 stub) and of the win64 preset (the x86_64
# test-only stub). Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/deps.sh

mkdir -p build/logs
build() {  # PRESET TARGET...
  local preset=$1 log=build/logs/package-$1.log
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  echo "package: building $preset ($*)"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" "${targets[@]}"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    return 1
  fi
}
# embedrec is the native host tool the Windows builds need.
build native onesetup onesetup_man embedrec
build win32 launcher
build win64 launcher

rm -rf build/native/package
(cd build/native && cpack -G DEB) >build/logs/package-cpack.log 2>&1 || {
  tail -n 40 build/logs/package-cpack.log
  exit 1
}
debs=(build/native/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package: cpack made no single .deb" >&2; exit 1; }
dpkg-deb --contents "${debs[0]}" | grep -q '/usr/share/onesetup/stubs/launcher\.exe$' ||
  { echo "package: ${debs[0]} lacks the i686 launcher stub" >&2; exit 1; }
echo "${debs[0]}"
