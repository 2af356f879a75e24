# Sourced by the scripts that run Windows programs: sets up the environment
# for 64-bit Wine and makes sure a throwaway prefix exists.
#
#   WINEPREFIX  the prefix to use (default: build/wine/prefix in the checkout);
#               created on first use, never the user's own ~/.wine
#   ONESETUP_WINE_GRAPHICS  "null" (default: windows without a display) or
#               "x11" (a real display, for screenshots; needs DISPLAY)
onesetup_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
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

# The i686 programs (the build users get) run here too: the 64-bit loader
# hands a 32-bit program to Wine's 32-bit loader, which an emulator runs
# inside a namespace of its own (scripts/wine/i686/wine32-qemu.sh). The runner
# (emulator and trap shim) is made once per checkout; the programs get a
# prefix of their own, made inside the namespace so that its 32-bit half is
# set up as well.
onesetup_i686_runner_dir="$onesetup_root/build/wine/i686"
onesetup_i686_prefix="$onesetup_root/build/wine/prefix-i686"

onesetup_i686_runner() {
  [ -x "$onesetup_i686_runner_dir/qemu-i386" ] &&
    [ -f "$onesetup_i686_runner_dir/shim/lib/i386-linux-gnu/trapfix.so" ] && return 0
  mkdir -p "$onesetup_i686_runner_dir"
  (
    flock 9
    "$onesetup_root/scripts/wine/i686/wine32-qemu.sh" setup "$onesetup_i686_runner_dir"
  ) 9>"$onesetup_i686_runner_dir.lock"
}

# onesetup_i686 COMMAND...: runs COMMAND where 32-bit programs execute.
onesetup_i686() {
  "$onesetup_root/scripts/wine/i686/wine32-qemu.sh" run "$onesetup_i686_runner_dir" "$@"
}

# Like onesetup_wine_start, for the i686 prefix (and WINEPREFIX stays on it).
onesetup_i686_start() {
  export WINEPREFIX="$onesetup_i686_prefix"
  onesetup_i686_runner || return 1
  onesetup_wine_prefix_ready ||
    onesetup_i686 bash -c 'source "$0"; onesetup_wine_prefix' "$onesetup_root/scripts/wine/wine-env.sh" ||
    return 1
  onesetup_wine_start
}
