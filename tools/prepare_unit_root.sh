#!/usr/bin/env bash
# Prepares a unit root for the virtual board: the FPGA bitstreams and the
# data files the unit reads at start-up. Usage: prepare_unit_root.sh BUILD ROOT
set -euo pipefail
build=$1
root=$2
mkdir -p "$root"
"$build/make_bitstream" "$root"
