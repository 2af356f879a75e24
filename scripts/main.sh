#!/usr/bin/env bash
# Command 1, the main job: builds the programs and the builder, makes the
# package of example/, and shows it working under Wine.
#
#   1. installs what is missing (scripts/deps.sh);
#   2. builds native (builder, format), win32 (the shipped i686 programs,
#      checked statically) and win64 (the same sources for x86_64, which is
#      what runs here);
#   3. makes build/example/ExampleSetup.exe with the i686 launcher and lists it;
#   4. makes build/example/ExampleSetup-x64.exe, the same package for 64-bit
#      Windows (--arch x64, the x86_64 launcher), the one this machine runs;
#   5. runs it in a throwaway Wine prefix (build/wine/main): with a DISPLAY
#      it just starts it for a person to click through; without one the demo
#      program installs it through the wizard with the defaults, prints what
#      was installed, adds a user file, uninstalls through the uninstaller's
#      windows and prints what is left (only the user's file should be);
#      then installs and uninstalls it once more silently (/S, /D=, /LOG=),
#      printing the exit codes and the logs;
#   6. saves pictures of the wizard's pages into build/screenshots/ when
#      Xvfb is there.
#
#   ONESETUP_DEMO=headless|window   choose step 5's form (default: window
#                                   when DISPLAY is set, else headless)
# Exits non-zero as soon as a step fails, naming the step.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

current_step=""
step() {
  current_step=$1
  printf '\n==> %s\n' "$1"
}
trap 'rc=$?; [ $rc -eq 0 ] || printf "\n==> FAILED (exit %d) in: %s\n" "$rc" "$current_step" >&2' EXIT

step "Installing what is missing (scripts/deps.sh)"
bash scripts/deps.sh

# Only what this job runs is built (scripts/test.sh builds the tests); the
# builds print their last line, their whole output goes to build/logs/.
mkdir -p build/logs
build() {  # PRESET [TARGET...]
  local preset=$1 log=build/logs/main-$1.log
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" "${targets[@]}"; } \
      >"$log" 2>&1; then
    tail -n 40 "$log"
    return 1
  fi
  tail -n 1 "$log"
}
step "Building native: the onesetup builder"
build native onesetup embedrec
step "Building win32: launcher, setup program and uninstaller for 32-bit Windows"
build win32
scripts/check/check-pe.sh build/win32
step "Building win64: the same programs for x86_64, which run under Wine here, and the demo"
win64_targets=(launcher setup uninstaller cycle_demo)
[ -f scripts/assets/screenshots.sh ] && win64_targets+=(wizard_screenshots)
build win64 "${win64_targets[@]}"

step "Making the example package (i686 launcher)"
scripts/assets/make-example.sh

step "Making the example package for 64-bit Windows (arch x64, the x86_64 launcher)"
x64_package=build/example/ExampleSetup-x64.exe
# The same dates as make-example.sh uses, so both packages hold the same files.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct -- example 2>/dev/null || true)
  [ -n "$SOURCE_DATE_EPOCH" ] && export SOURCE_DATE_EPOCH
fi
build/native/builder/onesetup build example/example.ini \
  --arch x64 --launcher build/win64/launcher/launcher.exe --output "$x64_package"
build/native/builder/onesetup verify "$x64_package"

mode=${ONESETUP_DEMO:-}
if [ -z "$mode" ]; then
  if [ -n "${DISPLAY:-}" ]; then mode=window; else mode=headless; fi
fi

# A throwaway prefix: the demo expects a machine where the example was never
# installed.
export WINEPREFIX=$root/build/wine/main
if [ "$mode" = window ]; then
  export ONESETUP_WINE_GRAPHICS=x11
else
  export ONESETUP_WINE_GRAPHICS=null
  unset DISPLAY
fi
source scripts/wine/wine-env.sh
onesetup_wine_stop   # a server left by an interrupted run would hold the old prefix
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
dos() { echo "Z:${1//\//\\}"; }

step "Making a fresh Wine prefix in build/wine/main ($ONESETUP_WINE_GRAPHICS driver)"
onesetup_wine_start

if [ "$mode" = window ]; then
  step "Starting $x64_package on $DISPLAY: click through the wizard"
  "$WINELOADER" "$(dos "$root/$x64_package")" </dev/null || true
  onesetup_wine_stop
  echo "The package has ended. Uninstall it from the program group or with:"
  echo "  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wine64 uninstaller"
else
  step "Installing and uninstalling $x64_package under Wine, through its windows"
  demo_rc=0
  timeout 300 "$WINELOADER" build/win64/tests/win/cycle/cycle_demo.exe \
    "$(dos "$root/$x64_package")" </dev/null || demo_rc=$?
  [ $demo_rc -eq 0 ] || { onesetup_wine_stop; exit $demo_rc; }

  step "Installing and uninstalling $x64_package again, silently (/S)"
  silent_dir='C:\OneSetup Demo\Silent Example'
  install_log=$root/build/example/silent-install.log
  uninstall_log=$root/build/example/silent-uninstall.log
  rm -f "$install_log" "$uninstall_log"
  install_rc=0
  timeout 300 "$WINELOADER" "$(dos "$root/$x64_package")" /S "/LOG=$(dos "$install_log")" \
    "/D=$silent_dir" </dev/null || install_rc=$?
  echo "install exit code: $install_rc (0 installed, 2 failed and rolled back, 3 could not start)"
  sed 's/^/  log: /' "$install_log" 2>/dev/null || echo "  (no install log)"
  timeout 60 "$WINELOADER" reg query \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Example Product' \
    /v QuietUninstallString 2>/dev/null | tr -d '\r' | grep QuietUninstallString || true
  uninstall_rc=0
  # The uninstaller's first stage ends once the removal is complete.
  timeout 300 "$WINELOADER" "$silent_dir\\uninstall.EXE" /S "/LOG=$(dos "$uninstall_log")" \
    </dev/null || uninstall_rc=$?
  echo "uninstall exit code: $uninstall_rc (0 removed, 2 some files could not be removed)"
  sed 's/^/  log: /' "$uninstall_log" 2>/dev/null || echo "  (no uninstall log)"
  left=$WINEPREFIX/drive_c/OneSetup\ Demo
  if [ -e "$left" ]; then echo "left behind:"; find "$left" | sed 's/^/  /'; fi
  onesetup_wine_stop
  [ $install_rc -eq 0 ] && [ $uninstall_rc -eq 0 ] && [ ! -e "$left" ] || exit 1
fi

if [ -f scripts/assets/screenshots.sh ]; then
  if command -v Xvfb >/dev/null 2>&1; then
    step "Pictures of the wizard's pages (Xvfb)"
    bash scripts/assets/screenshots.sh
  else
    echo "(no Xvfb: no pictures of the wizard)"
  fi
fi

step "Done"
echo "  build/example/ExampleSetup.exe      the example package for 32-bit Windows"
echo "  $x64_package  the same around the x86_64 launcher (run here under Wine)"
[ -d build/screenshots ] && ls build/screenshots/*.png 2>/dev/null | sed 's/^/  /' || true
