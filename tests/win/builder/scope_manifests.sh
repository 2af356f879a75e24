#!/bin/sh
# The launcher's manifest in a package of each scope: the builder leaves a
# machine package's request for administrator rights, and a user or either
# package asks for none anywhere (check-resources.py).
# Usage: scope_manifests.sh ONESETUP LAUNCHER ARCH SOURCE_DIR WORK_DIR
set -eu
onesetup=$1 launcher=$2 arch=$3 source=$4 work=$5
rm -rf "$work"
mkdir -p "$work/files"
echo hello > "$work/files/Readme.txt"
rc=0
for scope in machine user either; do
  "$onesetup" build --product "Scope Check" --source "$work/files" --launcher "$launcher" \
    --scope $scope --version comments=c --version special_build=s --version internal_name=i \
    --version original_filename=o --version legal_copyright=l -q -o "$work/$scope.exe"
  python3 "$source/scripts/check/check-resources.py" "$work/$scope.exe" "$arch" launcher $scope || rc=1
done
exit $rc
