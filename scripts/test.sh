#!/usr/bin/env bash
# The whole test run: installs what it needs, then runs its phases in turn:
# the native library's build and tests, the Python package installed with
# pip and its tests, zarvo-catalogue's tests, the benchmark once on a tiny set,
# the suite under AddressSanitizer and UBSan and under valgrind, each fuzz
# target for a bounded time, Zarvo.dll with its tests under Wine, and the
# bindings of other languages.
#
#   bash scripts/test.sh [PHASE...]      (default: every phase)
#
# Each phase's output goes to build/logs/PHASE.log and is shown when the
# phase fails. A phase passes with exit status 0 and is skipped with 77 (its
# last line of output then reads "SKIPPED: <reason>"); anything else fails
# it. A failed phase does not stop the later ones. At the end a table shows
# each phase's outcome and time; the exit status is 1 when any phase failed.
set -uo pipefail
source "$(dirname "$0")/common.sh"
zarvo_operands_only "$@"

# The phases in the order they run: name, then what it does. Each runs the
# function phase_NAME.
PHASES=(
  "native      native build and tests"
  "python      the Python package, installed with pip into a temporary target, and its tests"
  "catalogue   zarvo-catalogue on local Dask clusters of two worker processes"
  "benchmark   benchmark on a tiny set (shows that it runs; no time is checked)"
  "sanitizers  the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  "valgrind    the tests under valgrind's memcheck"
  "fuzzing     each fuzz target for ${FUZZ_SECONDS:-45} s"
  "windows     Zarvo.dll and its tests under Wine"
  "bindings    the Pascal, C# and Python bindings against libzarvo.so, and Pascal's under Wine"
)
# The tools of every phase, installed at once before the first.
TOOL_GROUPS=(native python dask report test bench python-bench windows bindings)

phase_native() {
  zarvo_install_tools native python &&
    zarvo_build_native "$ZARVO_BUILD_ROOT/native" -DZARVO_PYTHON=ON &&
    ctest --test-dir "$ZARVO_BUILD_ROOT/native" --output-on-failure
}

phase_python() {
  bash "$ZARVO_ROOT/scripts/python-tests.sh" "$ZARVO_BUILD_ROOT/python"
}

phase_catalogue() {
  bash "$ZARVO_ROOT/scripts/catalogue-tests.sh" "$ZARVO_BUILD_ROOT/catalogue"
}

phase_benchmark() {
  bash "$ZARVO_ROOT/scripts/bench.sh" --tiny --build-dir "$ZARVO_BUILD_ROOT/bench"
}

phase_sanitizers() {
  zarvo_install_tools native python &&
    zarvo_build_native "$ZARVO_BUILD_ROOT/asan" -DZARVO_SANITIZE=ON -DZARVO_PYTHON=ON &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "$ZARVO_BUILD_ROOT/asan" --output-on-failure
}

phase_valgrind() {
  bash "$ZARVO_ROOT/scripts/valgrind.sh" "$ZARVO_BUILD_ROOT/valgrind"
}

phase_fuzzing() {
  bash "$ZARVO_ROOT/scripts/fuzz.sh" "$ZARVO_BUILD_ROOT/fuzz"
}

phase_windows() {
  bash "$ZARVO_ROOT/scripts/windows-tests.sh" "$ZARVO_BUILD_ROOT/windows"
}

phase_bindings() {
  bash "$ZARVO_ROOT/scripts/bindings-tests.sh" "$ZARVO_BUILD_ROOT/bindings"
}

log_dir=$ZARVO_BUILD_ROOT/logs

# The lines of a failed phase's log worth seeing: for ctest, from the first
# failing test to the end (its closing lines included), else the end of the
# log; at most 400 lines, the middle left out.
show_failure() {  # log
  local first
  first=$(grep -n -m 1 -E '\*\*\*(Failed|Exception|Timeout)|\(Failed\)' "$1" | cut -d: -f1)
  tail -n "+${first:-1}" "$1" | awk -v keep_head=$([ -n "$first" ] && echo 300 || echo 0) '
    { line[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        if (i <= keep_head || i > NR - 100) print line[i]
        else if (i == keep_head + 1) print "... (" NR - keep_head - 100 " lines left out; see the log) ..."
      }
    }'
}

# The closing lines of the test runners in a log: ctest's, pytest's and the
# scripts' own.
show_summary() {  # log
  grep -E 'tests passed, [0-9]+ tests? failed out of|^=* *[0-9]+ passed.* in [0-9.]+s|^[0-9]+ passed, [0-9]+ failed|^PASSED:|no invalid access' "$1" || true
}

selected=("$@")
is_selected() {  # name
  [ ${#selected[@]} -eq 0 ] && return 0
  local name
  for name in "${selected[@]}"; do [ "$name" = "$1" ] && return 0; done
  return 1
}

for name in "${selected[@]}"; do
  declare -F "phase_$name" >/dev/null || { echo "test.sh: no phase $name" >&2; exit 2; }
done

mkdir -p "$log_dir"
echo "== tools"
zarvo_install_tools "${TOOL_GROUPS[@]}" ||
  echo "Not every tool could be installed; each phase says what it lacks."

names=() statuses=() times=()
passed=0 failed=0 skipped=0
for line in "${PHASES[@]}"; do
  read -r name what <<<"$line"
  is_selected "$name" || continue
  log=$log_dir/$name.log
  echo "== $name: $what (log: $log)"
  start=$SECONDS
  (set -e; "phase_$name") >"$log" 2>&1 </dev/null
  status=$?
  elapsed=$((SECONDS - start))
  case $status in
    0)
      outcome=passed; passed=$((passed + 1))
      show_summary "$log" ;;
    77)
      reason=$(tail -n 1 "$log" | sed -n 's/^SKIPPED: //p')
      outcome="skipped: ${reason:-no reason given}"; skipped=$((skipped + 1)) ;;
    *)
      outcome="failed (exit status $status)"; failed=$((failed + 1))
      show_failure "$log" ;;
  esac
  echo "   $outcome, $(zarvo_duration "$elapsed")"
  names+=("$name") statuses+=("$outcome") times+=("$(zarvo_duration "$elapsed")")
done

echo
echo "| phase | status | time |"
echo "|---|---|---:|"
for i in "${!names[@]}"; do
  echo "| ${names[$i]} | ${statuses[$i]} | ${times[$i]} |"
done
echo
echo "phases: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
