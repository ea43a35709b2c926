#!/usr/bin/env bash
# A DRTech panel's capture program beside the station on an X display (its
# own Xvfb, no window manager): reading the settings starts the program (the
# orvexa-sim stand-in in the installation folder), whose three window
# messages appear in the station's message list and whose .IMG image the
# watcher takes; as the station ends, the program gets "S" and "F" and a
# close request. ClientMessages of other content, sent to the station before
# the three, change nothing.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt logs/drtech.log calls.txt view.txt
# The panel stand-in ends with the close request, or with the display.
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=xcb ORVEXA_VIEW_DUMP="$root/view.txt"
own_display "$root"

"$bin/orvexa-admin" init bob > /dev/null
c="$root/drive_c"
crlf() { printf '%s\r\n' "$@"; }
crlf "[dr_present]" "YES" "[capdevice]" "DRTech 810" "[dr_delay]" "200" > "$c/orvex/bob/orvex.ini"
"$bin/orvexa-sim" place --root "$root" --logs "$root/logs" > /dev/null
# The stand-in sends client messages the station must ignore before its three.
sed -i "s/ drtech --title 'DRTech Interface'/ drtech --junk yes --title 'DRTech Interface'/" "$c/orvex/drtechcap.exe"

log="$root/calls.txt"
for s in "$c/program files/imagej"/*.bat; do
  cat > "$s" <<SCRIPT
#!/bin/sh
printf '%s' "$(basename "$s")" >> '$log'
for a in "\$@"; do printf ' [%s]' "\$a" >> '$log'; done
printf '\n' >> '$log'
SCRIPT
done

"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
messages() { [ "$(grep '^memo_drtech ' "$root/view.txt" 2>/dev/null | tr '\n' ';')" = \
  "memo_drtech Switch On;memo_drtech Switch Off;memo_drtech Image Captured;" ]; }
wait_for "$pid" 30 "the panel's three messages in the list" messages
grep -q '^sent junk$' "$root/logs/drtech.log" || fail "the stand-in did not send the messages to ignore"
grep -q '^sent 0xC002 to ' "$root/logs/drtech.log" || fail "the stand-in did not send its messages"
wait_for "$pid" 30 "the panel image's processing script" grep -qs '^ij_img\.bat \[DRIMG0001' "$log"

kill -TERM "$pid"
wait_exit "$pid" 30 "the station did not close on SIGTERM"
pid=""
wait_for $$ 10 "the close request at the panel program" grep -qs '^close$' "$root/logs/drtech.log"
keys="$(grep '^key ' "$root/logs/drtech.log" | tr '\n' ';')"
[ "$keys" = "key S;key F;" ] || fail "keys at the panel program: $keys"
grep -E '^Orvexa Image Processing:' "$root/stderr.txt" && fail "the station showed a message"
[ "$(grep -c '^memo_drtech ' "$root/view.txt")" = 3 ] || fail "a message to ignore reached the list"
echo "the DRTech stand-in's messages reached the list; at the end it got: $keys close"
