#!/usr/bin/env bash
# Any client on the display can send the panel messages, as fast as it likes.
# The DRTech stand-in sends its three and then a burst of "Switch Off" into
# the station under Xvfb: the list ends with the newest thousand and no more,
# and SIGTERM sent while a burst goes on closes the station the orderly way
# (state files written, exit status 0). The second station gets a burst far
# longer than it takes to stop: the limit below only guards against a hang.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt logs/drtech.log
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=xcb ORVEXA_VIEW_DUMP="$root/view.txt"
own_display "$root"

"$bin/orvexa-admin" init bob > /dev/null
c="$root/drive_c"
crlf() { printf '%s\r\n' "$@"; }
crlf "[dr_present]" "YES" "[capdevice]" "DRTech 810" > "$c/orvex/bob/orvex.ini"
"$bin/orvexa-sim" place --root "$root" --logs "$root/logs" > /dev/null
flood() { sed -i "s/ drtech \(--flood [0-9]* \)\?--title/ drtech --flood $1 --title/" "$c/orvex/drtechcap.exe"; }
memo_count() { grep -c '^memo_drtech ' "$root/view.txt" 2>/dev/null || true; }

# A burst of 10,000 that ends: the list holds the newest thousand.
flood 10000
"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 60 "the end of the burst" grep -qs '^flood sent$' "$root/logs/drtech.log"
full() { [ "$(memo_count)" = 1000 ] && [ "$(grep '^memo_drtech ' "$root/view.txt" | sort -u)" = "memo_drtech Switch Off" ]; }
wait_for "$pid" 60 "a thousand \"Switch Off\" lines in the list" full
kill -TERM "$pid"
wait_exit "$pid" 60 "the station did not close on SIGTERM"
wait "$pid" || fail "the station's exit status was $?"
pid=""

# SIGTERM while a long burst is still coming in.
rm -f "$c/orvex/lastuser.txt" "$c/orvex/bob/lastset.txt" "$root/view.txt"
: > "$root/logs/drtech.log"
flood 5000000
"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 60 "the burst to start" grep -qs '^flood [0-9]' "$root/logs/drtech.log"
wait_for "$pid" 60 "the burst in the list" grep -qs '^memo_drtech Switch Off' "$root/view.txt"
grep -qs '^flood sent$' "$root/logs/drtech.log" && fail "the burst ended before the stop was sent"
kill -TERM "$pid"
wait_exit "$pid" 60 "the station did not close on SIGTERM during a burst"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || fail "the station's exit status was $rc"
head -n1 "$c/orvex/lastuser.txt" | grep -q '^bob' || fail "lastuser.txt was not written"
[ -f "$c/orvex/bob/lastset.txt" ] || fail "bob's lastset.txt was not written"
echo "a burst of 10,000 left the newest thousand in the list; SIGTERM during a burst closed the station in order"
