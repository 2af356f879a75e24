#!/usr/bin/env bash
# The same sources must give the same bytes: links the launcher, the setup
# program and the uninstaller of a Windows build (default build/win32) a
# second time and compares them with the first. Only the links and the
# embedding of the records are redone. Also checks that no PE header holds
# a link time, which two links within one second would not show.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
dir=${1:-build/win32}
programs=(uninstaller/Uninstall.exe setup/setup.exe launcher/launcher.exe)
keep=$(mktemp -d)
trap 'rm -rf "$keep"' EXIT

cmake --build "$dir" --target launcher
rc=0
for p in "${programs[@]}"; do
  stamp=$(od -An -tu4 -j $(( $(od -An -tu4 -j 60 -N 4 "$dir/$p") + 8 )) -N 4 "$dir/$p" | tr -d ' ')
  [ "$stamp" = 0 ] || { echo "$dir/$p: PE time stamp $stamp, want 0"; rc=1; }
  mkdir -p "$keep/$(dirname "$p")"
  mv "$dir/$p" "$keep/$p"
done
cmake --build "$dir" --target launcher
for p in "${programs[@]}"; do
  if cmp "$keep/$p" "$dir/$p"; then echo "$p: identical"; else rc=1; fi
done
exit $rc
