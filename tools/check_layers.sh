#!/usr/bin/env bash
# Fails when a firmware file includes a header of a folder its library does
# not link, or when a library links one above its own.
# What a folder may use is read from the vx_library(...) lines of
# CMakeLists.txt: the libraries it links and, through them, theirs. The
# order is the layer order: a folder may link only the folders before it
# (the folders on one line are one layer and do not use each other, except
# in the order they are written, left to right).
#
# Usage: tools/check_layers.sh (from any folder; it reads the checkout it is in)
set -euo pipefail
case ${1:-} in
  -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
esac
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

bad=0

# The direct uses, from "vx_library(<folder> <libraries>...)". The board's
# system library is the one the program picks (VX_OS): it answers
# platform/os.h.
declare -A links
while read -r folder rest; do
  [ -n "${rank[$folder]+set}" ] || continue
  uses=""
  for word in $rest; do
    case "$word" in
      *VX_OS*) uses+=" platform" ;;
      vx_*) uses+=" ${word#vx_}" ;;
    esac
  done
  links[$folder]=$uses
done < <(sed -n 's/^[[:space:]]*vx_library(\([^)]*\)).*/\1/p' CMakeLists.txt | tr -d '"')
links[platform]=""

for folder in "${!rank[@]}"; do
  if [ -z "${links[$folder]+set}" ]; then
    echo "CMakeLists.txt: no vx_library($folder ...)"
    bad=1
    continue
  fi
  for used in ${links[$folder]}; do
    if [ -z "${rank[$used]+set}" ]; then
      echo "CMakeLists.txt: vx_$folder links vx_$used, which is not a firmware folder"
      bad=1
    elif [ "${rank[$used]}" -ge "${rank[$folder]}" ]; then
      echo "CMakeLists.txt: vx_$folder links vx_$used, a folder not below it"
      bad=1
    fi
  done
done

# What each folder may include: itself and everything its links bring.
declare -A allowed
closure() {
  local seen=" $1 " todo="${links[$1]:-}" next
  while [ -n "${todo// /}" ]; do
    next=""
    for f in $todo; do
      case "$seen" in *" $f "*) continue ;; esac
      seen+="$f "
      next+=" ${links[$f]:-}"
    done
    todo=$next
  done
  echo "$seen"
}
for folder in "${!rank[@]}"; do
  allowed[$folder]=$(closure "$folder")
done
# The virtual board answers platform/os.h beneath the firmware: it may read
# the formats the board folder shares with it, and no firmware folder may
# include it.
allowed[sim]=" sim platform board "

for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_0-9]*\)\/.*/\1/p' <<<"$text")
    [ -n "$target" ] || continue
    if [ -z "${allowed[$target]+set}" ]; then
      echo "$file:$line: includes \"$target/...\", which is not a firmware folder"
      bad=1
    elif [ "$target" = sim ] && [ "$folder" != sim ]; then
      echo "$file:$line: $folder includes a header of the virtual board"
      bad=1
    else
      case "${allowed[$folder]}" in
        *" $target "*) ;;
        *)
          echo "$file:$line: $folder includes a header of $target, which vx_$folder does not link"
          bad=1
          ;;
      esac
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true)
done
if [ "$bad" -ne 0 ]; then
  echo "layer check failed: the order is ${layers[*]}; each folder uses what its vx_library links"
  exit 1
fi
echo "layers: every include is of a folder its library links"
