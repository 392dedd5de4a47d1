#!/usr/bin/env bash
# Start-up of the virtual unit, measured: the time from process start to
# "Initialisation done ...", against the sleeps start-up must make.
#
# Usage: measure_startup.sh [--runs N] [--limit S] [--no-strace] [--no-callgrind] [BUILD]
#
# Each run (N of them, default 11; 0 for the traced runs alone) starts
# BUILD/vxsim in a fresh unit root (tools/prepare_unit_root.sh) on
# $VXSIM_ADDR, else on a loopback address of its own, reads its console
# until the line and then kills it; a unit that has not printed the line S
# seconds (default 300) after its start is taken for stalled, and the
# measurement fails (exit status 1). Reported:
#   wall     median (and min, max) of process start to the line, ms
#   cpu      median process CPU time (user + system, all threads) at the line, ms
#   faults   median minor page faults at the line (a first touch of a page
#            is most of start-up's CPU time on a virtual host)
#   sleeps   the sleeps the main thread (the process's own pid) asked for
#            before the line (one run under strace: the sum of its
#            clock_nanosleep/nanosleep requests)
#   ratio    median wall / sleeps
#   instr    instructions to the line (one run under valgrind's callgrind;
#            the unit is stopped by SIGTERM as the line appears, its field
#            clock stepped so that nothing runs on after it)
# Wall and CPU times on a shared machine vary with its load; page faults and
# instruction counts hardly do. Needs strace and valgrind for the last two.
set -euo pipefail

runs=11
limit=300
use_strace=1
use_callgrind=1
build=
while [ $# -gt 0 ]; do
  case $1 in
    --runs | --limit)
      if [ $# -lt 2 ] || ! [[ $2 =~ ^(0|[1-9][0-9]{0,5})$ ]] || [ "$1$2" = --limit0 ]; then
        echo "measure_startup.sh: $1 takes a whole number ($( [ "$1" = --runs ] && echo "0" || echo "1") or more), not '${2-}'" >&2
        exit 2
      fi
      if [ "$1" = --runs ]; then runs=$2; else limit=$2; fi
      shift 2 ;;
    --no-strace) use_strace=0; shift ;;
    --no-callgrind) use_callgrind=0; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    -*) echo "measure_startup.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
# Set but empty is no address either; as for vxsim, each part is a number
# of 0 to 255 without a leading zero.
octet='(0|[1-9][0-9]?|1[0-9][0-9]|2[0-4][0-9]|25[0-5])'
if [ -n "${VXSIM_ADDR+set}" ] && ! [[ $VXSIM_ADDR =~ ^$octet\.$octet\.$octet\.$octet$ ]]; then
  echo "measure_startup.sh: VXSIM_ADDR=$VXSIM_ADDR is not an IPv4 address" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${build:-$here/../build}" && pwd)
[ -x "$build/vxsim" ] || { echo "no $build/vxsim: build first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vx_startup.XXXXXX")
pid=
# Each unit runs in a process group of its own (pgid = pid), with the
# tracer that started it: the group is ended, never just the tracer, which
# leaves what it traced running.
cleanup() {
  if [ -n "$pid" ]; then
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

line="Initialisation done ..."
hz=$(getconf CLK_TCK)

fresh_root() {
  rm -rf "$work/root"
  "$here/prepare_unit_root.sh" "$build" "$work/root" >/dev/null
}

# The address the unit listens on: VXSIM_ADDR when set (the runs take turns
# on it), else a loopback address of this run alone (the tests' units take
# 127.0.0.x).
own_addr() {
  if [ -n "${VXSIM_ADDR+set}" ]; then
    echo "$VXSIM_ADDR"
  else
    echo "127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
  fi
}

# Starts "$@" in the fresh root with stdout on fd 3, as the leader of a new
# process group (setsid does not fork here: the subshell leads no group), so
# a Ctrl-C at the terminal reaches this script, which ends the group.
start_unit() {
  exec 3< <(cd "$work/root" && VXSIM_ROOT="$work/root" VXSIM_ADDR=$(own_addr) exec setsid "$@" 2>"$work/stderr")
  pid=$!
}

# Reads fd 3 until the line; fails when the unit ends first or has not
# printed it $limit seconds after its start, whatever else it prints.
wait_line() {
  local l left end=$((SECONDS + limit))
  while left=$((end - SECONDS)) && [ "$left" -gt 0 ] && IFS= read -r -t "$left" l <&3; do
    [ "$l" = "$line" ] && return 0
  done
  if [ $((end - SECONDS)) -gt 0 ]; then
    echo "the unit ended before \"$line\"; its stderr:" >&2
  else
    echo "the unit stalled: no \"$line\" within $limit s; its stderr:" >&2
  fi
  tail -n 20 "$work/stderr" >&2
  return 1
}

# Sends the unit's group the signal (KILL unless named), then ends whatever
# of the group is left once its leader is gone.
stop_unit() {
  kill -"${1:-KILL}" -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill -KILL -- "-$pid" 2>/dev/null || true
  exec 3<&-
  pid=
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/wall"; : >"$work/cpu"; : >"$work/faults"
for ((i = 0; i < runs; i++)); do
  fresh_root
  t0=$EPOCHREALTIME
  start_unit "$build/vxsim"
  wait_line
  t1=$EPOCHREALTIME
  # Minor faults, utime + stime of the whole process (fields 10, 14, 15).
  read -r faults ticks < <(sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $8, $12 + $13 }')
  stop_unit
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }' >>"$work/wall"
  awk -v t="$ticks" -v hz="$hz" 'BEGIN { printf "%.0f\n", t * 1000 / hz }' >>"$work/cpu"
  echo "$faults" >>"$work/faults"
done
echo "runs:   $runs"
wall=0
if [ "$runs" -gt 0 ]; then
  wall=$(median <"$work/wall")
  wall_min=$(sort -n "$work/wall" | head -n 1)
  wall_max=$(sort -n "$work/wall" | tail -n 1)
  echo "wall:   median $wall ms (min $wall_min, max $wall_max)"
  echo "cpu:    median $(median <"$work/cpu") ms"
  echo "faults: median $(median <"$work/faults") (minor page faults at the line)"
fi

sleeps=
if [ "$use_strace" = 1 ]; then
  fresh_root
  start_unit strace -f -qq -o "$work/strace" -e trace=execve,clock_nanosleep,nanosleep,write "$build/vxsim"
  wait_line
  stop_unit
  # The main thread is the one whose id is the process's pid: the one that
  # ran the program's execve, the trace's first line. Its sleeps count up
  # to the line's write, which the console thread makes.
  sleeps=$(awk -v want="write(1, \"$line\\\\n\"" '
    NR == 1 && /execve\(/ { main = $1 }
    main == "" { exit }
    index($0, want) { exit }
    $1 != main { next }
    /nanosleep\(/ && match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[=,]/)
      ns += f[2] * 1e9 + f[4]
    }
    END { if (main != "") printf "%.1f\n", ns / 1e6 }' "$work/strace")
  if [ -z "$sleeps" ]; then
    echo "measure_startup.sh: the trace does not begin with the unit's execve" >&2
    exit 1
  fi
  echo "sleeps: $sleeps ms (main thread, before the line)"
  awk -v w="$wall" -v s="$sleeps" 'BEGIN { if (s > 0 && w > 0) printf "ratio:  %.2f (median wall / sleeps)\n", w / s }'
fi

if [ "$use_callgrind" = 1 ]; then
  fresh_root
  start_unit env VXSIM_FIELDS=stepped valgrind --tool=callgrind \
    --callgrind-out-file="$work/callgrind.out" "$build/vxsim"
  wait_line
  stop_unit TERM
  instr=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out")
  echo "instr:  $instr (callgrind, to the line)"
  if [ -n "${VX_CALLGRIND_OUT:-}" ]; then
    cp "$work/callgrind.out" "$VX_CALLGRIND_OUT"
    echo "        profile kept in $VX_CALLGRIND_OUT"
  fi
fi
