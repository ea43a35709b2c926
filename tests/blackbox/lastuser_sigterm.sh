#!/usr/bin/env bash
# The station started unattended on an installation, one case per kind of
# lastuser.txt, then ended by SIGTERM through the close path:
# - naming bob with lower-case keys: bob is restored, nothing is told, and
#   lastuser.txt is left naming bob, every key upper-case and in order;
# - a FIFO that no program ever writes: the start does not wait on it, the
#   refusal is told once, the first user (alice) is taken, and the close
#   puts a regular lastuser.txt naming alice in the FIFO's place.
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
root="$work"
trap '[ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$here/wait.bash"
fail() { echo "FAIL: $*"; cat "$root/stderr.txt" 2>/dev/null || true; exit 1; }
export ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen

# run_case NAME USER TOLD: lays out a fresh installation, lets make_lastuser
# put lastuser.txt in place, starts the station, waits until it is up, ends
# it with SIGTERM and checks the exit, the messages (TOLD: the one expected
# line, or empty) and that lastuser.txt names USER.
run_case() {
  local name=$1 user=$2 told=$3
  root="$work/$name"
  mkdir -p "$root"
  "$here/../../scripts/demo-install" "$root" "$bin"
  inst="$root/drive_c/orvex"
  rm -f "$inst/lastuser.txt"
  make_lastuser "$inst/lastuser.txt"
  export ORVEXA_ROOT="$root"
  import="$root/drive_c/orvd/import"
  leftover_result "$import"
  "$bin/acqdesk" 2> "$root/stderr.txt" &
  pid=$!
  wait_for "$pid" 30 "the station's start-up clean-up ($name)" leftover_gone "$import"
  kill -TERM "$pid"
  rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "$name: acqdesk exited with $rc"
  # Message boxes of an unattended station are lines "caption: text" on stderr.
  messages="$(grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt" || true)"
  [ "$messages" = "$told" ] || fail "$name: the station said \"$messages\", not \"$told\""
  [ -f "$inst/lastuser.txt" ] && [ ! -L "$inst/lastuser.txt" ] || fail "$name: lastuser.txt is not a regular file"
  [ "$(head -n1 "$inst/lastuser.txt" | tr -d '\r')" = "$user" ] || fail "$name: lastuser.txt: $(head -c 200 "$inst/lastuser.txt")"
  # The user's lastset.txt was written too.
  test -f "$inst/$user/lastset.txt" || fail "$name: no lastset.txt for $user"
}

make_lastuser() {
  printf 'bob\r\n[isoadj]\r\n5\r\n[kvpadj]\r\n2\r\n[imagepro]\r\nNO\r\n[crvolt]\r\n900\r\n' > "$1"
}
run_case lower-case-keys bob ""
python3 - "$inst/lastuser.txt" <<'CHECK'
import re, sys
data = open(sys.argv[1], "rb").read().decode()
want = (r"bob\r\n\[ISOADJ\]\r\n5\r\n\[KVPADJ\]\r\n2\r\n\[WIDTH\]\r\n\d+\r\n\[HEIGHT\]\r\n\d+\r\n"
        r"\[LEFT\]\r\n-?\d+\r\n\[TOP\]\r\n-?\d+\r\n\[IMAGEPRO\]\r\nNO\r\n\[CRVOLT\]\r\n900\r\n")
if not re.fullmatch(want, data):
    sys.exit("lastuser.txt is not as expected: " + repr(data))
CHECK

make_lastuser() { mkfifo "$1"; }
run_case fifo alice \
  'Orvexa Image Processing: Cannot read file "c:\orvex\lastuser.txt". It is not a regular file (a FIFO).'
echo "lastuser.txt read and written on SIGTERM as expected"
