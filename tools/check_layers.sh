#!/usr/bin/env bash
# Fails when a firmware file includes a header of a folder above its own.
# The order is the link order: a folder may use only the folders before it
# (the folders on one line are one layer and do not use each other, except
# in the order they are written, left to right).
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "platform"
  "board"
  "state"
  "render store"
  "mix_effect video_io multiviewer remote usb menu"
  "engine"
)

declare -A rank
r=0
for layer in "${layers[@]}"; do
  for folder in $layer; do
    rank[$folder]=$r
    r=$((r + 1))
  done
done

# The virtual board answers platform/os.h beneath the firmware: it may read
# the formats the board folder shares with it, and no firmware folder may
# include it.
rank[sim]=${rank[board]}

bad=0
for folder in "${!rank[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_0-9]*\)\/.*/\1/p' <<<"$text")
    [ -n "$target" ] || continue
    if [ -z "${rank[$target]+set}" ]; then
      echo "$file:$line: includes \"$target/...\", which is not a firmware folder"
      bad=1
    elif [ "$target" = sim ] && [ "$folder" != sim ]; then
      echo "$file:$line: $folder includes a header of the virtual board"
      bad=1
    elif [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
      echo "$file:$line: $folder includes a header of $target, a folder above it"
      bad=1
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true)
done
if [ "$bad" -ne 0 ]; then
  echo "layer check failed: the order is ${layers[*]}"
  exit 1
fi
echo "layers: no include runs upwards"
