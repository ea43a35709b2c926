#!/usr/bin/env bash
# orvexa-tether without a camera (what CI and this machine have): the client
# commands end with 1 and say no camera was found, --help shows every form, a
# command line it does not know ends with 2, a missing import folder is named, and the watcher says it
# is looking, ends on SIGTERM with 0 and writes nothing.
# Exit 77 (skipped) when the build has no libgphoto2, or a camera is attached.
set -uo pipefail
bin="$(cd "$1" && pwd)"
[ -x "$bin/orvexa-tether" ] || { echo "no orvexa-tether in this build"; exit 77; }
dir="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# libgphoto2 loads its camera and port drivers as plugins and keeps what they
# allocate until the process ends, after they are unloaded: in the sanitizer
# build that reads as leaks outside our code. Memory errors are still fatal.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
mkdir "$dir/import"
t="$bin/orvexa-tether"

"$t" --import "$dir/import" /preset nikon_dis /capture 2> "$dir/err"
status=$?
if [ $status = 0 ]; then echo "a camera is attached"; exit 77; fi
[ $status = 1 ] || fail "capture without a camera ended with $status"
grep -qx 'orvexa-tether: no camera found' "$dir/err" || fail "capture: $(cat "$dir/err")"
"$t" --import "$dir/import" /preset nikon_dis /iso 800 2> "$dir/err"
[ $? = 1 ] || fail "iso without a camera"
"$t" --import "$dir/import" /preset nikon_dis /iso 2> "$dir/err"
[ $? = 2 ] || fail "an incomplete command line was taken"
grep -q 'usage' "$dir/err" || fail "no usage line: $(cat "$dir/err")"
# --help names every form; a command line it does not know is refused
# before anything else is looked at (here the import folder is missing too).
"$t" --help > "$dir/out" 2> "$dir/err"
[ $? = 0 ] || fail "--help ended with $?"
for form in 'orvexa-tether \[--import FOLDER\]$' '/preset NAME /iso N$' '/preset NAME /capture$'; do
  grep -q "$form" "$dir/out" || fail "--help lacks $form: $(cat "$dir/out")"
done
[ -s "$dir/err" ] && fail "--help wrote to stderr: $(cat "$dir/err")"
ORVEXA_ROOT="$dir/empty" "$t" --bogus 2> "$dir/err"
[ $? = 2 ] || fail "an unknown option was taken"
[ "$(head -n1 "$dir/err")" = 'orvexa-tether: not a command line it knows: --bogus' ] || fail "--bogus: $(cat "$dir/err")"
"$t" --import "$dir/none" 2> "$dir/err"
[ $? = 1 ] || fail "a missing import folder was taken"
grep -q "$dir/none does not exist" "$dir/err" || fail "missing folder: $(cat "$dir/err")"

"$t" --import "$dir/import" 2> "$dir/err" &
pid=$!
for _ in $(seq 50); do grep -q 'looking again' "$dir/err" && break; sleep 0.1; done
grep -qx 'orvexa-tether: no camera found; looking again every 2 seconds' "$dir/err" || fail "watcher: $(cat "$dir/err")"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[ $status = 0 ] || fail "watcher ended with $status on SIGTERM"
[ -z "$(ls -A "$dir/import")" ] || fail "the import folder got $(ls -A "$dir/import")"
exit 0
