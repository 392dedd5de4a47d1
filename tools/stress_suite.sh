#!/usr/bin/env bash
# Runs the test suite the hard way: ctest with many jobs while every core
# also spins a busy loop, so that a test that leans on timing shows itself.
#
#   tools/stress_suite.sh [BUILD] [RUNS] [-- CTEST ARGS...]
#
# BUILD defaults to build/ (built first with make), RUNS to 1; the ctest jobs
# are twice the cores (at least 16). Stops at the first run that fails.
set -euo pipefail
case ${1:-} in
  -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
  --) ;;
  -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
build=build
runs=1
[ $# -gt 0 ] && [ "$1" != "--" ] && { build=$1; shift; }
[ $# -gt 0 ] && [ "$1" != "--" ] && { runs=$1; shift; }
[ "${1:-}" = "--" ] && shift
cores=$(nproc)
jobs=$(( cores * 2 > 16 ? cores * 2 : 16 ))

make --no-print-directory BUILD="$build" all >/dev/null

spinners=()
stop_spinners() {
  for p in "${spinners[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_spinners EXIT INT TERM
for _ in $(seq "$cores"); do
  ( trap 'exit 0' TERM; while :; do :; done ) &
  spinners+=($!)
done

for r in $(seq "$runs"); do
  echo "== run $r of $runs: ctest -j $jobs with $cores busy loops"
  t0=$SECONDS
  if ! (cd "$build" && env -u VXSIM_ROOT ctest --output-on-failure -j "$jobs" "$@"); then
    echo "== run $r failed after $((SECONDS - t0)) s"
    exit 1
  fi
  echo "== run $r passed in $((SECONDS - t0)) s"
done
