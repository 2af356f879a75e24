#!/usr/bin/env bash
# Command 2: installs what is missing, builds all builds, runs every test,
# prints a summary and exits non-zero on any failure.
#
#   scripts/test.sh            everything
#   ONESETUP_STAGES="native win64" scripts/test.sh   only these stages
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
log_dir=$root/build/logs
mkdir -p "$log_dir"

stages=${ONESETUP_STAGES:-"deps style native native-asan fuzz win64 win32 win32-run reproducible package screenshots"}
declare -a summary=()
declare -a failed_logs=()
declare -a second_tries=()
failed=0
total_pass=0
total_fail=0
total_skip=0

# stage NAME COMMAND...: runs one stage with its output in build/logs/NAME.log
# (shown on failure), records its time and result.
stage() {
  local name=$1; shift
  case " $stages " in *" $name "*) ;; *) return 0 ;; esac
  local start=$SECONDS
  echo "== $name"
  if "$@" >"$log_dir/$name.log" 2>&1; then
    summary+=("$(printf '%-12s ok      %4ds' "$name" $((SECONDS - start)))")
  else
    failed=1
    failed_logs+=("$log_dir/$name.log")
    summary+=("$(printf '%-12s FAILED  %4ds' "$name" $((SECONDS - start)))")
    echo "-- $name failed; last lines of build/logs/$name.log:"
    tail -n 60 "$log_dir/$name.log"
  fi
  # Count test results that ctest printed (a stage may run ctest more than once).
  local line f t
  while read -r line; do
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_fail=$((total_fail + f))
    total_pass=$((total_pass + t - f))
  done < <(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log_dir/$name.log")
  # Tests that skip themselves are listed by ctest as "(Skipped)".
  local s
  s=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$log_dir/$name.log")
  total_skip=$((total_skip + s))
  total_pass=$((total_pass - s))
  # Windows tests drive real windows under Wine and get a second try; one
  # that needed it is named here, with its first output left in the log.
  local retried
  retried=$(grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*' "$log_dir/$name.log" |
            sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)
  local test_name
  for test_name in $retried; do
    if grep -qE "^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: $test_name .* Passed" "$log_dir/$name.log"; then
      second_tries+=("$name: $test_name")
      failed_logs+=("$log_dir/$name.log")
    fi
  done
}

# ctest_beside_waiting PRESET: runs the tests of PRESET-waiting beside those
# of PRESET. They spend most of their minute waiting for a file or a lock
# that a program holds, with the processor free, so the stage takes as long
# as the others alone (win64 runs two of them at a time, but never two that
# share a resource lock). Their output follows the others'.
ctest_beside_waiting() {
  local out=$log_dir/$1-waiting.out rc=0
  # Listing the tests first finds them in every test program, one program at
  # a time, and leaves the list for both runs: two runs that each started
  # Wine for every program at once could wait out the finding's time limit.
  ctest --preset "$1" -N >/dev/null || return 1
  ctest --preset "$1-waiting" >"$out" 2>&1 &
  local waiting=$!
  ctest --preset "$1" || rc=1
  wait "$waiting" || rc=1
  echo "-- the tests run beside them ($1-waiting):"
  cat "$out"
  return $rc
}

build_and_test() {  # PRESET
  cmake --preset "$1" && cmake --build --preset "$1" && ctest --preset "$1"
}

win64() {
  source scripts/wine/wine-env.sh
  cmake --preset win64 && cmake --build --preset win64 || return 1
  # The x86_64 programs ship too (the x64 stub): the same static checks.
  scripts/check/check-pe.sh build/win64 || return 1
  onesetup_wine_start
  local rc=0
  ctest_beside_waiting win64 || rc=1
  onesetup_wine_stop
  return $rc
}

win32() {
  cmake --preset win32 && cmake --build --preset win32 && scripts/check/check-pe.sh build/win32
}

# The i686 programs, the build users get, driven by the x86_64 tests under a
# Wine that runs 32-bit programs through an emulator (scripts/wine/wine-env.sh).
# A subshell, so that the i686 prefix stays this stage's own.
win32_run() (
  source scripts/wine/wine-env.sh
  { cmake --preset win32 && cmake --build --preset win32 &&
    cmake --preset win64 && cmake --build --preset win64; } || exit 1
  onesetup_i686_start || exit 1
  rc=0
  ctest_beside_waiting win32-run || rc=1
  onesetup_wine_stop
  exit $rc
)

fuzz() {
  if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh replay; else echo "no fuzz targets yet"; fi
}

# Pictures of the three wizard pages, as build output in build/screenshots/.
screenshots() {
  cmake --build --preset win64 --target wizard_screenshots && scripts/assets/screenshots.sh build/win64
}

stage deps bash scripts/deps.sh
stage style scripts/check/check-format.sh
stage native build_and_test native
stage native-asan build_and_test native-asan
stage fuzz fuzz
stage win64 win64
stage win32 win32
stage win32-run win32_run
# The i686 programs linked twice are the same bytes.
stage reproducible scripts/check/check-reproducible.sh build/win32
# The Debian package, unpacked into a throwaway root, builds the example.
stage package scripts/check/check-package.sh
stage screenshots screenshots

# The assertions that failed, first tries included, close to the end where a
# short excerpt of the output still shows them.
if [ ${#failed_logs[@]} -gt 0 ]; then
  mapfile -t failed_logs < <(printf '%s\n' "${failed_logs[@]}" | sort -u)
  echo
  echo "== failed assertions"
  grep -h -A6 -E ': Failure.?$' "${failed_logs[@]}" | grep -v '^--$' | head -n 40
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "tests: $total_pass passed, $total_fail failed, $total_skip skipped"
for test_name in "${second_tries[@]}"; do echo "passed on a second try: $test_name"; done
exit $failed
