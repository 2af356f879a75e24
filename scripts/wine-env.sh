# Sourced by the scripts that run Windows programs: sets up the environment
# for 64-bit Wine and makes sure a throwaway prefix exists.
#
#   WINEPREFIX  the prefix to use (default: build/wine/prefix in the checkout);
#               created on first use, never the user's own ~/.wine
#   ONESETUP_WINE_GRAPHICS  "null" (default: windows without a display) or
#               "x11" (a real display, for screenshots; needs DISPLAY)
onesetup_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$onesetup_root/build/wine/prefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# Always the 64-bit loader: /usr/bin/wine may pick a 32-bit one that cannot run here.
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
ONESETUP_WINE_GRAPHICS="${ONESETUP_WINE_GRAPHICS:-null}"

onesetup_wine_prefix_ready() {
  [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/system32" ] &&
    [ -f "$WINEPREFIX/.onesetup-$ONESETUP_WINE_GRAPHICS" ]
}

onesetup_wine_prefix() {
  onesetup_wine_prefix_ready && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    onesetup_wine_prefix_ready && exit 0
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 120 "$WINELOADER" wineboot -i >/dev/null 2>&1 || true
      # wineboot links Desktop, Documents, ... to $HOME: nothing under test
      # may write into the real home folder.
      for link in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
      done
    fi
    if [ "$ONESETUP_WINE_GRAPHICS" = null ]; then
      timeout 60 "$WINELOADER" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    else
      timeout 60 "$WINELOADER" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
      # Without a window manager each hide would wait for one.
      timeout 60 "$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
    "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX"/.onesetup-*
    touch "$WINEPREFIX/.onesetup-$ONESETUP_WINE_GRAPHICS"
  ) 9>"$WINEPREFIX.lock"
}

# One persistent wineserver for a series of runs, with its output away from
# the caller's pipes (otherwise ctest waits for every Wine process that holds
# its output pipe).
onesetup_wine_start() {
  onesetup_wine_prefix
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
  timeout 60 "$WINELOADER" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

onesetup_wine_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}
