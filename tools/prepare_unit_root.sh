#!/usr/bin/env bash
# Prepares a unit root for the virtual board: the FPGA bitstreams and the
# data files the unit reads at start-up.
#
# The board's file system starts as a real board's would: the firmware makes
# its own directories ("/home/tarvos2/...") at start-up. Only what no one on
# the board makes is put here: the bitstreams (relative names, so in ROOT
# itself, the unit's working directory), the menu's language table (also
# relative) and the menu font, both made by the build in BUILD/data, and the
# virtual board's placeholder clock plans (a real board carries its maker's
# plans there).
#
# A root whose unit is running is left as it is: the unit holds the root's
# lock file (vxsim.lock) for as long as it runs, and this script takes the
# same lock while it writes, so no unit starts there meanwhile either.
set -euo pipefail
usage() { echo "Usage: $(basename "$0") BUILD ROOT: prepares the unit root ROOT with the files made in BUILD"; }
case ${1:-} in
  -h|--help) usage; exit 0 ;;
esac
if [ $# -ne 2 ]; then
  usage >&2
  exit 2
fi
build=$1
root=$2
mkdir -p "$root"
exec 9>>"$root/vxsim.lock"
if ! flock -n 9; then
  echo "$(basename "$0"): a unit is already running in $root; stop it first ($build/vxctl --root $root quit)" >&2
  exit 1
fi
"$build/make_bitstream" "$root"
cp "$build/data/language.txt" "$root/language.txt"
if [ -f "$build/data/smooth28.fnt" ]; then
  mkdir -p "$root/home/tarvos2/fonts"
  cp "$build/data/smooth28.fnt" "$root/home/tarvos2/fonts/smooth28.fnt"
fi
"$build/make_clock_plans" "$root"
# The public key software versions are checked against: the project's test
# key on the virtual unit (tools/keys; sign with tools/keys/test_version_key.pem).
mkdir -p "$root/home/tarvos2/config"
cp "$(dirname "$0")/keys/test_version_key.pub.pem" "$root/home/tarvos2/config/software_key.pem"
