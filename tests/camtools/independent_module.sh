#!/usr/bin/env bash
# The camera module written from the contract header alone
# (independent_module.c), under the unchanged tools, as the station runs
# them: each run in a fresh folder holding only the module as
# "Type0001.md3", standard input /dev/null. The whole standard output and
# the exit status are compared with independent/<name>.txt, and the
# module's log must show what reached the camera: exactly the one setting
# or action the run is for, and the camera closed again.
#   independent_module.sh BIN_DIR [--update]
set -u
bin=$(cd "$1" && pwd)
update=0
[ "${2:-}" = --update ] && update=1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# name | tool and arguments | exit | what reached the camera (one line)
cases='
camctl_sensitivity | camctl 10    | 0 | set source 0x8117 9 1600
camset_noise       | camset 4 31 2 | 0 | set source 0x81D8 2
camset_capture     | camset 8 0   | 0 | start source 0x11
'

while IFS='|' read -r name command status reached; do
  name=$(echo $name)
  [ -z "$name" ] && continue
  command=$(echo $command); status=$(echo $status); reached=$(echo $reached)
  dir=$work/$name
  mkdir "$dir"
  cp "$bin/independent-module.md3" "$dir/Type0001.md3"
  read -r -a argv <<< "$command"
  (cd "$dir" && ORVEXA_INDEPENDENT_LOG="$work/$name.log" timeout 20 "$bin/${argv[0]}" "${argv[@]:1}" \
     < /dev/null > "$work/$name.out"; echo $? > "$work/$name.rc")
  expected=$here/independent/$name.txt
  if [ $update = 1 ]; then
    cp "$work/$name.out" "$expected"
  elif ! cmp -s "$expected" "$work/$name.out"; then
    echo "FAIL $name ($command): standard output differs"
    diff -u "$expected" "$work/$name.out"
    failed=$((failed + 1))
  fi
  rc=$(cat "$work/$name.rc")
  if [ "$rc" != "$status" ]; then
    echo "FAIL $name ($command): exit $rc, expected $status"
    failed=$((failed + 1))
  fi
  # Callback sets are the host's bookkeeping; every other set or start on
  # the camera is something the operator would see the camera do.
  log=$(cat "$work/$name.log" 2>/dev/null)
  acted=$(grep -E '^(set|start) source ' <<< "$log" | grep -Ev ' (callback|cleared)$')
  if [ "$acted" != "$reached" ]; then
    echo "FAIL $name ($command): the camera got"
    printf '%s\n' "${acted:-(nothing)}"
    echo "expected: $reached"
    failed=$((failed + 1))
  fi
  if [ "$(grep -c '^open source 0x1$' <<< "$log")" != 1 ] || ! grep -qx 'close source 0x1' <<< "$log"; then
    echo "FAIL $name ($command): the camera was not opened once and closed again:"
    printf '%s\n' "$log"
    failed=$((failed + 1))
  fi
  left=$(cd "$dir" && ls -A)
  if [ "$left" != Type0001.md3 ]; then
    echo "FAIL $name ($command): files left in the working folder: $left"
    failed=$((failed + 1))
  fi
done <<< "$cases"

echo "$failed failures"
[ $failed = 0 ]
