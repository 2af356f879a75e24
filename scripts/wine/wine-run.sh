#!/usr/bin/env bash
# Runs one Windows program under 64-bit Wine: the emulator that CTest uses
# for the win64 build. The prefix is created on first use.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
onesetup_wine_prefix
exec "$WINELOADER" "$@"
