#!/usr/bin/env bash
# The libgphoto2 camera module under the unchanged tools. Without a camera
# attached (CI, this machine) libgphoto2 detects none: the module offers no
# source, camctl and camset say so and end with 0, and nothing is written.
# With a camera attached the run is only checked for ending well.
# Exit 77 (skipped) when the build has no libgphoto2 module.
set -euo pipefail
bin="$(cd "$1" && pwd)"
[ -f "$bin/orvexa-gphoto.md3" ] || { echo "no libgphoto2 module in this build"; exit 77; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# libgphoto2 loads its camera and port drivers as plugins and keeps what they
# allocate until the process ends, after they are unloaded: in the sanitizer
# build that reads as leaks outside our code. Memory errors are still fatal.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
cp "$bin/orvexa-gphoto.md3" "$dir/Type0001.md3"
cd "$dir"
status=0
timeout 60 "$bin/camctl" 10 < /dev/null > camctl.txt || status=$?
[ $status = 0 ] || fail "camctl ended with $status: $(cat camctl.txt)"
status=0
timeout 60 "$bin/camset" 8 0 < /dev/null > camset.txt || status=$?
[ $status = 0 ] || fail "camset ended with $status: $(cat camset.txt)"
if grep -q '^There is no Source object\.$' camctl.txt; then
  expected=$'There is no Source object.\n0. Exit\n>Failed in Opening an object.\nSource object can\'t be opened.'
  [ "$(cat camctl.txt)" = "$expected" ] || fail "camctl without a camera: $(cat camctl.txt)"
  grep -q '^>There is no Source object\.$' <<< "$(tail -n 3 camset.txt)" || fail "camset without a camera: $(cat camset.txt)"
  [ "$(ls -A | sort | tr '\n' ' ')" = "Type0001.md3 camctl.txt camset.txt " ] || fail "files written: $(ls -A)"
else
  echo "a camera is attached: $(grep 'ID = ' camctl.txt | head -n 3)"
fi
