#!/usr/bin/env bash
# The Debian packages the project needs, in one place. Checks them and
# installs what is missing: as root with apt-get, else through `sudo -n`;
# where neither works, stops with the exact line to run.
#
#   tools/install_deps.sh          what `make`, `make run` and `make test` need
#   tools/install_deps.sh --ci     also the 32-bit ARM pass and the fuzz targets
set -euo pipefail

build=(cmake g++ make googletest libgtest-dev libgmock-dev libbenchmark-dev
       libfreetype-dev fonts-dejavu-core libpng-dev libcli11-dev libssl-dev
       edid-decode python3)
# The ARM pass takes the board's libcrypto and Google Benchmark from
# Debian's armhf packages; the fuzz targets are built with clang, and the
# layout check reads clang-format.
ci=(g++-arm-linux-gnueabihf qemu-user libssl-dev:armhf libbenchmark-dev:armhf clang clang-format)

want=("${build[@]}")
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
  exit 0
elif [ "${1:-}" = "--ci" ]; then
  want+=("${ci[@]}")
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--ci]" >&2
  exit 2
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install_deps: not a Debian system; make sure these are installed: ${want[*]}" >&2
  exit 0
fi

native=$(dpkg --print-architecture)
# One query for all: a package of two architectures answers a line for each.
declare -A have=()
while read -r name st; do
  [ "$st" = installed ] && have[$name]=1
done < <(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' "${want[@]}" 2>/dev/null || true)
need=()
for p in "${want[@]}"; do
  [ -n "${have[$p]:-}" ] || [ -n "${have[$p:$native]:-}" ] || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

armhf=0
for p in "${need[@]}"; do
  case $p in *:armhf) armhf=1 ;; esac
done

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  {
    echo "install_deps: missing Debian packages: ${need[*]}"
    echo "install them with:"
    [ $armhf -eq 1 ] && echo "  sudo dpkg --add-architecture armhf"
    echo "  sudo apt-get update && sudo apt-get install -y ${need[*]}"
  } >&2
  exit 1
fi

echo "install_deps: installing ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ $armhf -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  "${as_root[@]}" dpkg --add-architecture armhf
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
