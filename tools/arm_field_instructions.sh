#!/usr/bin/env bash
# Instructions per field of the 32-bit ARM build: tests/bench/vx_bench under
# qemu-arm with our instruction-counting plugin (tools/qemu_count).
#
# Usage: arm_field_instructions.sh [--x86] [--min-time S] [BUILD_ARM [BUILD]]
#   BUILD_ARM  the ARM build with vx_bench (default build-arm):
#                cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#                    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SYSTEM_TESTS=OFF
#                cmake --build build-arm -j3 --target vx_bench
#   BUILD      a native build, for the unit root's data files (default build)
#   --min-time each ARM benchmark's --benchmark_min_time; by default a
#              minimal one: one measured field, the same one as callgrind's
#              on x86 (0.5, the library's own, gives the mean of hundreds)
#   --x86      the same fields of BUILD's vx_bench under callgrind too
#              (README, "Benchmarks"), so both targets come from one run
#
# qemu's plugin header is not packaged: the first run takes it from the
# qemu source package of the installed qemu-user, through apt-get with a
# source list of its own (the system's mirror and keyring, signature-checked
# by apt) in a temporary directory, and keeps it in BUILD_ARM/qemu_count.
# The plugin is built with the host's cc (qemu-arm is a host program) and
# checked on a small guest program of known instruction counts first. Then
# each benchmark runs alone, in a fresh unit root (prepare_unit_root.sh).
# Printed per field: instructions of the field's thread from marker to
# marker, of them the board's (blocks whose function is in namespace os or
# vxsim), the fields counted, and the kernel requests the benchmark reports.
set -euo pipefail

one_field=0.0000001
min_time=$one_field
x86=0
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --min-time) min_time=$2; shift 2 ;;
    --x86) x86=1; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build_arm=$(cd "${args[0]:-$src/build-arm}" && pwd)
build=$(cd "${args[1]:-$src/build}" && pwd)
bench=$build_arm/tests/bench/vx_bench
[ -x "$bench" ] || { echo "no $bench: build the ARM benchmarks first (--help)" >&2; exit 2; }
[ -x "$build/make_bitstream" ] || { echo "no $build/make_bitstream: build natively first" >&2; exit 2; }
for tool in qemu-arm cc arm-linux-gnueabihf-gcc apt-get tar; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vx_arm_count.XXXXXX")
trap 'rm -rf "$work"' EXIT
cache=$build_arm/qemu_count
mkdir -p "$cache/include"

# The system's first Debian source (mirror, suites, keyring), as deb-src.
source_stanza() {
  local f=/etc/apt/sources.list.d/debian.sources
  [ -f "$f" ] || { echo "no $f to take the mirror from" >&2; return 1; }
  awk '
    /^[ \t]*$/ { if (uri != "") exit; next }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
    /^Signed-By:/ { key = $2 }
    END {
      if (uri == "") exit 1
      if (key == "") key = "/usr/share/keyrings/debian-archive-keyring.gpg"
      printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n", uri, suites, key
    }' "$f"
}

fetch_header() {
  local apt=$work/apt
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
  # apt downloads as its own user: it must reach the list and write the
  # source package's folder (no one else may).
  chmod 755 "$work" "$apt" "$apt/parts"
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$apt/src"; fi
  source_stanza >"$apt/parts/src.sources"
  # Lists and caches of its own: the system's apt state stays as it is.
  local opts=(-o Dir::Etc::SourceParts="$apt/parts" -o Dir::Etc::SourceList=/dev/null
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -qq)
  echo "fetching qemu's plugin header (the qemu source package) ..." >&2
  apt-get "${opts[@]}" update
  local version
  version=$(dpkg-query -W -f='${source:Version}' qemu-user 2>/dev/null || true)
  (cd "$apt/src" &&
     { { [ -n "$version" ] && apt-get "${opts[@]}" source --download-only "qemu=$version"; } ||
       apt-get "${opts[@]}" source --download-only qemu; }) >&2
  tar -xJf "$apt"/src/qemu_*.orig.tar.xz -C "$apt/src" --wildcards '*/include/qemu/qemu-plugin.h'
  cp "$apt"/src/qemu-*/include/qemu/qemu-plugin.h "$cache/include/qemu-plugin.h"
}
[ -f "$cache/include/qemu-plugin.h" ] || fetch_header

plugin=$cache/field_instructions.so
cc -O2 -std=c11 -Wall -Wextra -Werror -shared -fPIC -I"$cache/include" \
  -o "$plugin" "$here/qemu_count/field_instructions.c"

# figure NAME LOG: one value of the plugin's report.
figure() { awk -v n="$1" '$1 == "field_instructions:" && $2 == n { print $3; exit }' "$2"; }

# The check (known_loop.c): ten fields beside a spinning thread, each a
# loop of 2,000 instructions and the "board's" loop of 500 and memset of
# 4,000 bytes; a few more for the calls.
arm-linux-gnueabihf-gcc -O2 -pthread -o "$work/known_loop" "$here/qemu_count/known_loop.c"
qemu-arm -L / -d plugin -D "$work/check.log" -plugin "$plugin,board=board_" "$work/known_loop"
check_n=$(figure fields "$work/check.log")
check_i=$(figure per_field "$work/check.log")
check_b=$(figure board_per_field "$work/check.log")
check_s=$(figure board_self_per_field "$work/check.log")
check_f=$((${check_i:-0} - ${check_b:-0}))
if [ "$check_n" != 10 ] || [ "$check_f" -lt 2000 ] || [ "$check_f" -gt 2020 ] ||
   [ "${check_s:-0}" -lt 500 ] || [ "$check_s" -gt 515 ] || [ $((check_b - check_s)) -lt 500 ]; then
  echo "the plugin's check failed: fields $check_n (10), the rest $check_f (2,000 + calls)," \
    "the board's own $check_s (500 + calls), with memset $check_b" >&2
  exit 1
fi
echo "plugin check: $check_n fields; loops of 2000 counted $check_f, the board's of 500 $check_s, with its memset $check_b"

# json_counter FILE NAME: a counter of the benchmark's JSON report.
json_counter() { sed -n "s/^ *\"$2\": *\([0-9.e+-]*\),\{0,1\}$/\1/p;T;q" "$1"; }

printf '%-8s %12s %20s %14s %8s %9s %10s\n' field "instr/field" "board's part" "board's own" fields requests "instr/req"
others=
for b in SteadyState:idle Busy:busy Label:labels; do
  name=${b%%:*}
  label=${b#*:}
  root=$work/root-$name
  "$here/prepare_unit_root.sh" "$build" "$root" >/dev/null
  (cd "$root" && VXSIM_ROOT="$root" qemu-arm -L / -d plugin -D "$work/$name.log" -plugin "$plugin" \
     "$bench" --benchmark_filter="^BM_${name}FieldJob\$" --benchmark_min_time="$min_time" \
     --benchmark_out="$work/$name.json" --benchmark_out_format=json) >"$work/$name.out" 2>&1 ||
    { echo "vx_bench $name failed:" >&2; tail -n 20 "$work/$name.out" >&2; exit 1; }
  n=$(figure fields "$work/$name.log")
  i=$(figure per_field "$work/$name.log")
  bo=$(figure board_per_field "$work/$name.log")
  bs=$(figure board_self_per_field "$work/$name.log")
  others+=" $label $(figure other_threads_per_field "$work/$name.log"),"
  req=$(json_counter "$work/$name.json" requests)
  [ "${n:-0}" -gt 0 ] || { echo "no fields counted in $name" >&2; exit 1; }
  awk -v l="$label" -v i="$i" -v b="$bo" -v s="$bs" -v n="$n" -v r="$req" 'BEGIN {
    printf "%-8s %12.0f %11.0f (%4.1f %%) %14.0f %8d %9.0f %10.1f\n",
      l, i, b, 100 * b / i, s, n, r, (r > 0 ? i / r : 0) }'
done
# Other threads inside the fields: the shared inline counter less the
# field thread's own count (its adds are not atomic: threads running at
# once lose some, so it may fall below).
echo "other threads inside the fields (shared counter less the field thread's):${others%,}"

[ "$x86" = 1 ] || exit 0
# x86-64: callgrind collecting unit::field alone, one measured field after
# the warm-up field (an idle one) of the idle and label benchmarks; the
# board's part is the first, inclusive os::ioctl line (README).
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 2; }
echo
echo "x86-64 (callgrind):"
printf '%-8s %12s %20s %8s\n' field "instr/field" "board's part" fields
idle_i=0
idle_b=0
for b in SteadyState:idle Busy:busy Label:labels; do
  name=${b%%:*}
  label=${b#*:}
  root=$work/x86-$name
  "$here/prepare_unit_root.sh" "$build" "$root" >/dev/null
  (cd "$root" && VXSIM_ROOT="$root" valgrind --tool=callgrind --toggle-collect='*unit::field*' \
     --callgrind-out-file="$work/$name.cg" "$build/tests/bench/vx_bench" \
     --benchmark_filter="^BM_${name}FieldJob\$" --benchmark_min_time="$one_field") >"$work/$name.x86" 2>&1 ||
    { echo "vx_bench $name under callgrind failed:" >&2; tail -n 20 "$work/$name.x86" >&2; exit 1; }
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/$name.cg")
  ioctl=$(callgrind_annotate --inclusive=yes "$work/$name.cg" | awk '/:os::ioctl\(/ && !done { gsub(/,/, "", $1); print $1; done = 1 }')
  # Calls of unit::field: its id where the name is first given, then the
  # calls= lines under that id.
  n=$(awk '
    /^c?fn=\([0-9]+\) .*unit::field\(\)$/ { id = $1; sub(/^c?fn=/, "", id) }
    /^cfn=/ { c = $1; sub(/^cfn=/, "", c) }
    /^calls=/ && id != "" && c == id { split($1, a, "="); n += a[2] }
    END { print n + 0 }' "$work/$name.cg")
  [ "$n" -gt 0 ] || { echo "no fields collected in $name" >&2; exit 1; }
  # The label benchmark's warm-up field is an idle one: its figures off.
  read -r i bo n < <(awk -v t="$total" -v o="${ioctl:-0}" -v n="$n" -v l="$label" -v ii="$idle_i" -v ib="$idle_b" 'BEGIN {
    if (l == "labels") { t -= (n - 1) * ii; o -= (n - 1) * ib; n = 1 }
    printf "%.0f %.0f %d\n", t / n, o / n, n }')
  [ "$label" = idle ] && { idle_i=$i; idle_b=$bo; }
  awk -v l="$label" -v i="$i" -v b="$bo" -v n="$n" 'BEGIN {
    printf "%-8s %12.0f %11.0f (%4.1f %%) %8d\n", l, i, b, 100 * b / i, n }'
done
