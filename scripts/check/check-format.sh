#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of
# it with the tree's .clang-format. The i686 loader fix under scripts/wine/
# keeps the style of the code it patches and is left out.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v '^scripts/wine/i686/')
clang-format --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files as clang-format leaves them"
