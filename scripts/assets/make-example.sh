#!/usr/bin/env bash
# Builds the example product into build/example/ExampleSetup.exe with the
# i686 launcher and lists it. Needs the native build (the onesetup tool)
# and the win32 build (the launcher): cmake --preset native/win32 first.
#
#   scripts/assets/make-example.sh [ONESETUP] [LAUNCHER]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
onesetup=${1:-build/native/builder/onesetup}
launcher=${2:-build/win32/launcher/launcher.exe}
out=build/example/ExampleSetup.exe
mkdir -p build/example
# Files from a checkout carry the checkout's times; the commit time makes
# the dates, and so the output, the same for every build of one commit.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct -- example 2>/dev/null || true)
  [ -n "$SOURCE_DATE_EPOCH" ] && export SOURCE_DATE_EPOCH
fi
"$onesetup" build example/example.ini --launcher "$launcher" --output "$out"
"$onesetup" verify "$out"
"$onesetup" list "$out"
