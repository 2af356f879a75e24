#!/usr/bin/env bash
# Maps the drive letter $1 of the test prefix to a folder on another file
# system than drive C: (the tmpfs of /dev/shm), so that a test sees two
# drives between which a file cannot be renamed, only copied. A drive letter
# on the same file system would not do: Wine renames across letters there.
set -euo pipefail
letter=${1:?drive letter}
source "$(dirname "$0")/../../../scripts/wine/wine-env.sh"
onesetup_wine_prefix
target=/dev/shm/onesetup-drive-$(echo "$WINEPREFIX" | md5sum | cut -c1-12)
rm -rf "$target"
mkdir -p "$target"
if [ "$(stat -c %d "$target")" = "$(stat -c %d "$WINEPREFIX/drive_c")" ]; then
  echo "$target is on the file system of drive C:; no second file system here" >&2
  exit 1
fi
ln -sfn "$target" "$WINEPREFIX/dosdevices/${letter,,}:"
