#!/usr/bin/env bash
# Runs one Windows program under Wine where the 32-bit programs that it
# starts execute as well: the emulator of the win32-run tests, whose
# x86_64 test programs drive the i686 build. Uses the i686 prefix
# (build/wine/prefix-i686); the runner and the prefix are made on first use.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
export WINEPREFIX="$onesetup_i686_prefix"
onesetup_i686_runner >&2 || exit 1
exec "$onesetup_root/scripts/wine/i686/wine32-qemu.sh" run "$onesetup_i686_runner_dir" \
  "$onesetup_root/scripts/wine/wine-run.sh" "$@"
