#!/usr/bin/env bash
# Runs two builds of the unit through the same session and compares what
# they write: both FPGAs' registers after set-up in every video standard,
# the multiviewer and menu overlay pictures (every page of the page column
# in each language), a saved user memory, every parameter after a save and
# a recall, the language table and the console (less the lines that carry
# times or thread order). A refactor that changes no behaviour shows no
# difference.
set -euo pipefail
usage()
{
    cat <<EOF
Usage: $(basename "$0") [--keep DIR] OLD_BUILD NEW_BUILD
  Boots OLD_BUILD/vxsim and NEW_BUILD/vxsim, each in a fresh unit root with
  its field clock stepped, on \$VXSIM_ADDR (else 127.0.0.1), drives both the
  same way through vxpanel and vxctl, and compares what they wrote.
  --keep DIR  keep both runs' files in DIR/old and DIR/new (else a temporary
              folder, removed at the end)
  Exit status 0: the same; 1: a difference (listed); 2: a run failed.
EOF
}
keep=""
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --keep) keep=$2; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -ne 2 ]; then
    usage >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
tools=$(dirname "$(realpath "$0")")
# Only an unset VXSIM_ADDR means the default: an empty or malformed one
# stops here. As for vxsim, each part is 0 to 255 without a leading zero.
addr=${VXSIM_ADDR-127.0.0.1}
octet='(0|[1-9][0-9]?|1[0-9][0-9]|2[0-4][0-9]|25[0-5])'
if ! [[ $addr =~ ^$octet\.$octet\.$octet\.$octet$ ]]; then
    echo "compare_builds.sh: VXSIM_ADDR=$addr is not an IPv4 address" >&2
    exit 2
fi
if [ -n "$keep" ]; then
    work=$(realpath -m "$keep")
    rm -rf "$work/old" "$work/new"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# Standards 0 to 13, a placeholder raster (14) and "no standard" (16).
standards="0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 16"
pages=11 # Down presses in the page column: one more than it has pages

run() # BUILD OUT
{
    local build=$1 out=$2 root=$2/root pid
    mkdir -p "$out"
    "$tools/prepare_unit_root.sh" "$build" "$root" >/dev/null
    VXSIM_ROOT=$root VXSIM_FIELDS=stepped VXSIM_ADDR=$addr "$build/vxsim" >"$out/console.raw" 2>&1 &
    pid=$!
    ctl() { "$build/vxctl" --root "$root" --wait 60 "$@" >/dev/null; }
    panel() { VXSIM_ADDR=$addr timeout 60 "$build/vxpanel" "$@"; }
    # Start-up is over once the background work has started.
    local t=0
    until grep -qs "Starting background process" "$out/console.raw"; do
        sleep 0.2
        t=$((t + 1))
        if [ $t -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
            echo "$build/vxsim did not start; console in $out/console.raw" >&2
            return 1
        fi
    done
    # The menu thread and the background work run beside the stepped
    # fields: a picture or a dump is taken again, a few fields later, until
    # two in a row are the same.
    settle() # FILE COMMAND...: the command writes FILE
    {
        local file=$1 n=0
        shift
        ctl step 5
        ctl "$@" "$file"
        while :; do
            ctl step 5
            ctl "$@" "$file.again"
            if cmp -s "$file" "$file.again"; then
                rm "$file.again"
                return 0
            fi
            mv "$file.again" "$file"
            n=$((n + 1))
            [ $n -lt 100 ] || { echo "$file never settled" >&2; return 1; }
        done
    }
    # The menu thread has run every key sent so far once a probe (menu
    # command 0, which the menu ignores) finds the command ring empty twice
    # in a row with no other command queued between: the first probe was
    # handed over only once everything before it had run, drawn and
    # transferred. One command leaves the ring a field. A picture taken
    # before that could settle on what the menu showed before the key.
    menu_idle()
    {
        local n=0 empty=0 last=-1 mark level others
        while [ $n -lt 300 ]; do
            mark=$(wc -l <"$out/console.raw")
            others=0
            if [ "$last" -ge 0 ]; then
                others=$(sed -n "$((last + 1)),${mark}p" "$out/console.raw" | tr -d '\r' |
                    grep -c -E '^add_menu_command: command: [1-9]' || true)
            fi
            panel menu 0 >/dev/null
            level=""
            while [ -z "$level" ] && [ $n -lt 300 ]; do
                level=$(sed -n "$((mark + 1)),\$p" "$out/console.raw" | tr -d '\r' | awk '
                    /^add_menu_command: menu_in_ptr: / { l = $NF; next }
                    /^add_menu_command: command: 0, param: 0$/ { print l; exit }')
                [ -n "$level" ] || { sleep 0.1; n=$((n + 1)); }
            done
            [ -n "$level" ] || break
            if [ "$level" = 0 ] && [ $empty = 1 ] && [ "$others" = 0 ]; then
                return 0
            fi
            [ "$level" = 0 ] && empty=1 || empty=0
            last=$mark
            ctl step $((level + 2))
            n=$((n + 1))
        done
        echo "the menu never went idle" >&2
        return 1
    }
    ctl step 60 # the meters settle after start-up
    for s in $standards; do
        panel set 1.0.0=$s >/dev/null
        ctl step 10
        settle "$out/regs0_std$s.bin" regs 0
        settle "$out/regs1_std$s.bin" regs 1
        settle "$out/mv1_std$s.png" png mv1
        settle "$out/mv2_std$s.png" png mv2
    done
    panel set 1.0.0=0 >/dev/null
    ctl step 10
    for lang in 0 1 2; do
        panel set 1.0.19=$lang >/dev/null
        panel menu 1 >/dev/null
        for p in $(seq 0 $pages); do
            menu_idle
            settle "$out/overlay_lang${lang}_page$p.png" png overlay
            panel menu 3 >/dev/null
        done
        panel menu 1 >/dev/null
        menu_idle
        ctl step 10
    done
    panel set 1.0.19=0 2.0.0=3 2.0.5=2.5 2.0.148=3 >/dev/null
    ctl step 5
    block() # NUMBER COMMAND: a memory block command, waited on
    {
        panel set 8.0.0=$1 8.0.3=4 >/dev/null
        panel set 8.0.1=$2 >/dev/null
        local n=0
        while panel get 8.0.1 | grep -qv "^8.0.1 0 "; do
            ctl step 2
            n=$((n + 1))
            [ $n -lt 300 ] || { echo "memory command $2 never ended" >&2; return 1; }
        done
    }
    block 5 2
    # The free frames (0.0.44) follow the host's disk.
    python3 - "$root/home/tarvos2/user_data/mems/vx005.mem" "$out/saved.mem" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
for i in range(20, len(b) - 7, 8):  # five header words, then (id, value) pairs
    if int.from_bytes(b[i:i + 4], "little") == 0x2C:
        b[i + 4:i + 8] = bytes(4)
open(sys.argv[2], "wb").write(b)
PY
    panel set 2.0.0=7 2.0.5=9.5 2.0.148=1 >/dev/null
    ctl step 5
    block 5 1
    ctl step 10
    panel list | grep -v '^0\.0\.44 ' >"$out/list_after_recall.txt"
    ctl regs 0 "$out/regs0_recalled.bin"
    ctl regs 1 "$out/regs1_recalled.bin"
    cp "$build/data/language.txt" "$out/language.txt"
    "$build/vxctl" --root "$root" quit >/dev/null || true
    wait $pid || true
    # Each line once, sorted, as threads interleave; lines that carry
    # times, field counts, file handles, the menu ring's fill or the host's
    # free disk are left out.
    grep -v -E '[0-9]+(\.[0-9]+)? ?(ms|us|s)\b|took|elapsed|seconds|time|waiting for field interrupt|^Frames free|handle: |menu_in_ptr' \
        "$out/console.raw" | tr -d '\r' | sort -u >"$out/console.txt"
}

run "$old" "$work/old" || exit 2
run "$new" "$work/new" || exit 2

status=0
for f in "$work/old"/*; do
    name=$(basename "$f")
    case $name in root | console.raw) continue ;; esac
    if ! cmp -s "$f" "$work/new/$name"; then
        echo "differs: $name"
        status=1
    fi
done
for f in "$work/new"/*; do
    [ -e "$work/old/$(basename "$f")" ] || { echo "only in the new run: $(basename "$f")"; status=1; }
done
if [ $status -eq 0 ]; then
    echo "same: $(ls "$work/old" | grep -v -c -E '^(root|console.raw)$') files"
else
    diff "$work/old/console.txt" "$work/new/console.txt" | head -20 || true
fi
exit $status
