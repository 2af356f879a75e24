#!/usr/bin/env bash
# Static checks of the shipped programs of a build folder (the i686 ones of
# build/win32, or the x86_64 ones of build/win64, which ship as the x64
# stub): PE32 or PE32+, GUI subsystem, only
# DLLs that every Windows has, and their sizes; the launcher's resources
# (icon group, version information, manifest) as well. The launcher must
# import KERNEL32 alone: any other import is a DLL that the loader maps
# before the launcher's first instruction, looked for first beside the
# package (the launcher loads everything else by full path). The setup
# program and the uninstaller import KERNEL32 and the C runtime (a known
# DLL, always taken from the system directory) and delay-load the rest. The manifests
# of the setup program and the uninstaller are checked as well. The launcher,
# with everything inside it, must stay within its size budget
# (ONESETUP_LAUNCHER_BUDGET bytes).
set -uo pipefail
# 66 KB. It was 56 KB: the launcher filled 48 KB to the byte until the setup program kept
# the files it replaces, took the product lock and checked the directory in
# its canonical form, and both programs delay-loaded every DLL beyond KERNEL32
# and the uninstaller kept to its own installation: about 4.5 KB packed, which
# no saving could win back without dropping one of them.
# 72 KB. Then the launcher came to keep its paths in UTF-16 and to say
# why when it cannot start the setup program (1.6 KB: the wide texts and
# calls); the setup program and the uninstaller took every path and text
# through the wide calls in UTF-8 (one Win32 layer for the three programs):
# the conversions at each call, the wide string code of the C++ library and
# the long-path and case rules made the setup program about 20 KB and the
# uninstaller about 10 KB larger unpacked (the launcher 56,320 -> 65,536
# bytes); and the setup program came to install LZMA packages: the LZMA
# SDK's decoder (built for size) and the streaming of solid blocks add about
# 5 KB (56,832 -> 61,952 bytes on their own). With both, and the wide text
# kept in a buffer of our own rather than the library's wide string, the
# launcher is 70,144 bytes; the wizard's line about the installed version
# (with the comparison of dotted versions) and the uninstaller's deletes at
# the next restart brought it to 72,704.
# 80 KB. Then the windows came to be laid out for each monitor's DPI (the
# scaled layout, fonts and glyphs: about 6 KB of setup program), packages
# came to install for the machine, one user or either (the scope, the
# wizard's choice, the restart with administrator rights: about 7 KB), the
# launcher came to find a signed setup program in its package (a locator
# and its reading) and the uninstaller came to carry version information:
# 79,360 bytes in all; 81,408 once files that stay, the entry's links and
# named shortcuts on the desktop came too.
# 81 KB. Then the last page came to offer starting the product's program,
# through the desktop's shell when the run is elevated (its automation
# interfaces and the COM strings of OLEAUT32): 82,432 bytes.
budget=${ONESETUP_LAUNCHER_BUDGET:-82944}
dir=${1:-build/win32}
# The x64 launcher has a budget of its own, 79 KB: 64-bit code is larger,
# and the same wide text and LZMA decoder took it from 53,760 to 68,096 bytes
# (70,144 measured once the installed-version line and the deletes at
# restart had come too; 77,312 with the DPI layout, the scopes and the
# signed setup program; 79,360 with files that stay, the entry's links and
# named and desktop shortcuts; 80,384 with the last page's program start).
want="PE32 executable (GUI) Intel 80386" want_magic=010b objdump=i686-w64-mingw32-objdump arch=X86
if file -b "$dir/launcher/launcher.exe" 2>/dev/null | grep -q x86-64; then
  want="PE32+ executable (GUI) x86-64" want_magic=020b objdump=x86_64-w64-mingw32-objdump arch=amd64
  budget=${ONESETUP_LAUNCHER_X64_BUDGET:-80896}
fi
allowed="KERNEL32.dll msvcrt.dll"
rc=0
for exe in "$dir/launcher/launcher.exe" "$dir/setup/setup.exe" "$dir/uninstaller/Uninstall.exe"; do
  if [ ! -f "$exe" ]; then echo "missing: $exe"; rc=1; continue; fi
  desc=$(file -b "$exe")
  case "$desc" in
    "$want"*) ;;
    *) echo "$exe: not a $want: $desc"; rc=1 ;;
  esac
  magic=$($objdump -p "$exe" | awk '/^Magic/ {print $2}')
  [ "$magic" = $want_magic ] || { echo "$exe: optional header magic $magic, want $want_magic"; rc=1; }
  imports=$($objdump -p "$exe" | awk '/DLL Name:/ {print $3}')
  for dll in $imports; do
    case " ${allowed,,} " in
      *" ${dll,,} "*) ;;
      *) echo "$exe: imports $dll, which the loader would look for beside it first"; rc=1 ;;
    esac
  done
  if [ "$(basename "$exe")" = launcher.exe ]; then
    if [ "$(echo $imports | tr a-z A-Z)" != KERNEL32.DLL ]; then
      echo "$exe: imports" $imports "- the launcher may import KERNEL32.dll alone"; rc=1
    fi
    if [ "$(stat -c %s "$exe")" -gt "$budget" ]; then
      echo "$exe: $(stat -c %s "$exe") bytes, over its budget of $budget bytes"; rc=1
    fi
  fi
  printf '%-40s %8d bytes  imports: %s\n' "$(basename "$exe") ($arch)" "$(stat -c %s "$exe")" \
    "$(echo $imports)"
done
# Paths and texts reach Windows in UTF-16 only: an ANSI call would turn every
# character outside the system's code page into "?". The map file names each
# function the linker took from an import library (delay-loaded ones too).
# The ANSI calls that stay, and why:
#   wsprintfA  formats numbers into ASCII texts (registry DWORDs, the log's
#              time stamp); no path or text of the product passes through it.
ansi_ok="wsprintfA"
for program in launcher/launcher setup/setup uninstaller/uninstaller; do
  map="$dir/$program.map"
  [ -f "$map" ] || continue
  ok=$ansi_ok
  for name in $(grep -oE '_imp_+[A-Za-z0-9]+A(@[0-9]+)?\b' "$map" | sed -E 's/^_imp_+//; s/@[0-9]+$//' | sort -u); do
    case " $(echo $ok) " in
      *" $name "*) ;;
      *) echo "$dir/$program: imports $name, an ANSI call: paths and texts must go through the wide one"; rc=1 ;;
    esac
  done
done
# The manifests: compatibility with Vista to 10/11 in all three, and the
# execution level: the bare launcher asks for administrator rights (a
# machine package's), the setup program and the uninstaller run as invoked.
for program in setup uninstaller; do
  exe="$dir/$program/setup.exe"
  [ "$program" = uninstaller ] && exe="$dir/uninstaller/Uninstall.exe"
  [ -f "$exe" ] && { python3 "$(dirname "$0")/check-resources.py" "$exe" $arch "$program" || rc=1; }
done
launcher="$dir/launcher/launcher.exe"
if [ -f "$launcher" ]; then
  python3 "$(dirname "$0")/check-resources.py" "$launcher" $arch || rc=1
  # Packages of each scope around it, when the builder is built: a user or
  # either package's launcher runs as invoked.
  root="$(cd "$(dirname "$0")/../.." && pwd)"
  if [ -x "$root/build/native/builder/onesetup" ]; then
    "$root/tests/win/builder/scope_manifests.sh" "$root/build/native/builder/onesetup" "$launcher" $arch \
      "$root" "$dir/scope_manifests" || rc=1
  fi
  record="$dir/launcher/setup_record.cpp"
  if [ -f "$record" ]; then
    # The launcher's own share of the package file, the embedded setup
    # program left out: the number to watch when the launcher changes.
    embedded=$(sed -n 's/.*Size = \([0-9]*\)u;.*/\1/p' "$record")
    [ -n "$embedded" ] && printf '%-40s %8d bytes\n' "launcher.exe without setup record" \
      $(( $(stat -c %s "$launcher") - embedded ))
  fi
fi
exit $rc
