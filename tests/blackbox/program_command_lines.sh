#!/usr/bin/env bash
# The programs' command lines as an operator or a script meets them: each
# case is the exit status and the exact first line the program gives (on
# standard output for answers, standard error for refusals), orvexa-send's
# among them with settings it cannot read. Then the station
# on a root where no installation was made: one message saying so and how to
# make one, nothing written, a clean end on SIGTERM.
set -uo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
logs="$(mktemp -d)"
trap '[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; rm -rf "$root" "$logs"' EXIT
. "$here/wait.bash"
fail() { echo "FAIL: $*"; exit 1; }
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY

# expect STATUS STREAM LINE PROGRAM ARGS...: the program ends with STATUS and
# the first line of STREAM (out or err) is LINE. An answer writes nothing to
# standard error; nothing ends by a signal.
expect() {
  local want=$1 stream=$2 line=$3
  shift 3
  "$@" > "$logs/out" 2> "$logs/err"
  local got=$?
  [ "$got" = "$want" ] || fail "$* ended with $got, not $want: $(cat "$logs/err")"
  [ "$(head -n1 "$logs/$stream")" = "$line" ] || fail "$* said \"$(head -n1 "$logs/$stream")\", not \"$line\""
  if [ "$stream" = out ] && [ -s "$logs/err" ]; then fail "$* wrote to stderr: $(cat "$logs/err")"; fi
}

free_display=":$((900 + RANDOM % 90))"
while [ -e "/tmp/.X11-unix/X${free_display#:}" ]; do free_display=":$((900 + RANDOM % 90))"; done
version="$(sed -n 's/^project(orvexa VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")"
for p in acqdesk acqdesk-early orvex; do
  expect 2 err "$p: no display: set DISPLAY or QT_QPA_PLATFORM" "$bin/$p"
  [ "$(wc -l < "$logs/err")" = 1 ] || fail "$p: more than one line without a display: $(cat "$logs/err")"
  expect 2 err "$p: no display at \"$free_display\": set DISPLAY or QT_QPA_PLATFORM" env DISPLAY="$free_display" "$bin/$p"
  expect 2 err "$p: no display: set DISPLAY or QT_QPA_PLATFORM" env QT_QPA_PLATFORM=xcb "$bin/$p"
  expect 0 out "usage: $p [--help | --version]" "$bin/$p" --help
  expect 0 out "usage: $p [--help | --version]" "$bin/$p" -h
  expect 0 out "$p (Orvexa) $version" "$bin/$p" --version
  expect 2 err "$p: unknown option \"--bogus\"" "$bin/$p" --bogus
  [ "$(sed -n 2p "$logs/err")" = "usage: $p [--help | --version]" ] || fail "$p --bogus: no usage: $(cat "$logs/err")"
  expect 2 err "$p: unknown option \"-platform\"" env QT_QPA_PLATFORM=offscreen "$bin/$p" -platform offscreen
  expect 2 err "$p: unexpected argument \"bob\"" "$bin/$p" bob
done

# orvexa-admin on a root without an installation.
none="orvexa-admin: no installation in $root/drive_c/Program Files/Orvex: make one with \"orvexa-admin init\""
expect 0 out "usage: orvexa-admin [--edition station|earlier|records] COMMAND" "$bin/orvexa-admin" --help
expect 1 err "$none" "$bin/orvexa-admin" user bob
expect 1 err "$none" "$bin/orvexa-admin" check
expect 1 err "$none" "$bin/orvexa-admin" rebuild
expect 1 err "$none" "$bin/orvexa-admin" report bob "$logs/chart.pdf"
expect 1 err "${none/admin init/admin --edition records init}" "$bin/orvexa-admin" --edition records user bob
expect 2 err 'orvexa-admin: the export format is dicom or jpeg, not "pdf"' "$bin/orvexa-admin" --edition records export 000123 pdf
expect 2 err 'orvexa-admin: export is a command of the records edition (--edition records)' "$bin/orvexa-admin" export 000123
[ -z "$(ls -A "$root")" ] || fail "the refusals left $(ls -A "$root")"

# orvexa-send with settings that are no file or too large: told at once and
# ended, whatever the step (never waited on, never taken for "no PACS").
mkfifo "$logs/pipe.ini"
truncate -s 2M "$logs/big.ini"
pipe_told="orvexa-send: Cannot read file \"$logs/pipe.ini\". It is not a regular file (a FIFO)."
expect 2 err "$pipe_told" timeout 30 "$bin/orvexa-send" --config "$logs/pipe.ini" --echo
expect 2 err "$pipe_told" timeout 30 "$bin/orvexa-send" --config "$logs/pipe.ini" --outbox "$logs/box" --enqueue "$logs/big.ini"
expect 2 err "orvexa-send: Cannot read file \"$logs/big.ini\". It is larger than 1 MiB, the most read of a settings or text file." \
  timeout 30 "$bin/orvexa-send" --config "$logs/big.ini" --outbox "$logs/box"
[ ! -e "$logs/box" ] || fail "orvexa-send made an outbox on settings it could not read"

# The station on that root: the one message, no first user offered, nothing
# written; SIGTERM ends it through the close path with 0.
QT_QPA_PLATFORM=offscreen "$bin/acqdesk" 2> "$logs/station.txt" &
pid=$!
told() { grep -q '^No Installation:' "$logs/station.txt"; }
wait_for "$pid" 30 "the no-installation message" told
sleep 2  # past the start-up clean-up's second: it must not run
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" = 0 ] || fail "acqdesk ended with $rc: $(cat "$logs/station.txt")"
messages="$(grep -E '^(Orvexa Image Processing|No Users|No Installation):' "$logs/station.txt")"
want="No Installation: There is no installation in c:\\Program Files\\Orvex ($root/drive_c/Program Files/Orvex). Make one with \"orvexa-admin init\" and start the station again; until then no user can be chosen and no image is taken."
[ "$messages" = "$want" ] || fail "the station said: $messages"
[ -z "$(ls -A "$root")" ] || fail "the station wrote $(ls -A "$root")"

# Once made, the same commands do what they say.
"$bin/orvexa-admin" init > /dev/null || fail "init"
expect 0 out "" "$bin/orvexa-admin" user bob
[ -f "$root/drive_c/orvex/bob/orvex.ini" ] || fail "no user bob"
expect 0 out "" "$bin/orvexa-admin" check
echo "command lines, refusals and the start without an installation are as expected"
