#!/usr/bin/env bash
# The Debian package as a user meets it: makes it (scripts/package.sh),
# unpacks it into a throwaway root with dpkg -x, and checks its dependencies,
# its files, that the manual page names every option of --help, and that
# the installed onesetup builds the example with no launcher option (it
# finds its stub by itself) into a package that verifies, for both
# architectures.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

deb=$(scripts/package.sh | tail -n 1)
echo "== $deb"
dpkg-deb --field "$deb"

fail() { echo "FAILED: $*" >&2; exit 1; }

depends=$(dpkg-deb --field "$deb" Depends)
for lib in libstdc++6 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

work=build/package-check
rm -rf "$work"
mkdir -p "$work/root"
dpkg -x "$deb" "$work/root"
root=$(cd "$work/root" && pwd)
onesetup=$root/usr/bin/onesetup
for f in usr/bin/onesetup usr/share/onesetup/stubs/launcher.exe \
         usr/share/onesetup/stubs/launcher-x64.exe \
         usr/share/man/man1/onesetup.1 usr/share/doc/onesetup/example/example.ini; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
file -b "$root/usr/share/onesetup/stubs/launcher.exe" | grep -q '^PE32 executable (GUI) Intel 80386' ||
  fail "launcher.exe is not the i686 launcher"

# Nothing from the developer's environment may help it find the stub.
unset ONESETUP_STUBS

version=$("$onesetup" --version)
echo "$version"
grep -qx "onesetup $(dpkg-deb --field "$deb" Version)" <<<"$(head -n 1 <<<"$version")" ||
  fail "--version does not print the package's version"
grep -qF "stubs: $root/usr/share/onesetup/stubs " <<<"$version" || fail "--version names another stubs folder"

# help2man writes every "-" of an option as "\-".
man_page=$(sed 's/\\-/-/g' "$root/usr/share/man/man1/onesetup.1")
for opt in $("$onesetup" --help | grep -oE -- '(^| )--?[a-zA-Z][a-zA-Z-]*' | sort -u); do
  grep -qF -- "$opt" <<<"$man_page" || fail "the manual page lacks $opt"
done
"$onesetup" build --help | grep -q -- '--launcher FILE' || fail "build --help shows no build options"

cp -r "$root/usr/share/doc/onesetup/example" "$work/example"
(cd "$work" && "$onesetup" build example/example.ini)
"$onesetup" verify "$work/example/ExampleSetup.exe"
file -b "$work/example/ExampleSetup.exe" | grep -q '^PE32 executable (GUI) Intel 80386' ||
  fail "the example package is not built around the i686 launcher"
"$onesetup" list "$work/example/ExampleSetup.exe" | grep -qx 'Product: Example Product' || fail "list shows another product"
# arch = x64 finds the x64 stub by itself.
(cd "$work" && "$onesetup" build example/example.ini --arch x64 -o x64/ExampleSetup-x64.exe)
"$onesetup" verify "$work/x64/ExampleSetup-x64.exe"
file -b "$work/x64/ExampleSetup-x64.exe" | grep -q '^PE32+ executable (GUI) x86-64' ||
  fail "the --arch x64 package is not built around the x86_64 launcher"
stub=$root/usr/share/onesetup/stubs/launcher.exe

# Without the stub it says where it looked.
rm "$stub"
if "$onesetup" build "$work/example/example.ini" -o "$work/none.exe" 2>"$work/err.txt"; then
  fail "a build without a stub succeeded"
fi
grep -qF "$root/usr/share/onesetup/stubs" "$work/err.txt" || fail "the error does not say where it looked: $(cat "$work/err.txt")"
cat "$work/err.txt"
echo "package check: OK"
