#!/usr/bin/env bash
# SIGTERM while the dental sensor is in the middle of an image: SANE's backend
# resets the SIGTERM action when its scan starts, and the station must close
# through its close path all the same (exit 0, the state files written, no
# half image left for the import watcher). acqdesk runs offscreen and
# unattended; its last selection is an intra-oral region, so it opens the
# sensor at start-up, and SANE's test backend delivers a large image one byte
# a read, so the scan is still running minutes later.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt view.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen ORVEXA_VIEW_DUMP="$root/view.txt"

mkdir "$root/sane.d"
echo test > "$root/sane.d/dll.conf"
printf '%s\n' 'number_of_devices 1' 'mode Gray' 'depth 8' 'resolution 1200' 'br_x 200.0' 'br_y 200.0' \
  'read-limit true' 'read-limit-size 1' > "$root/sane.d/test.conf"
export SANE_CONFIG_DIR="$root/sane.d"

"$bin/orvexa-admin" init alice > /dev/null
c="$root/drive_c"
inst="$c/orvex"
printf '[dental]\r\nYES\r\n' > "$inst/alice/orvex.ini"
# The canine's intra-oral region, at its default size; dated in the past, so
# that a rewrite by the close path shows.
printf '[SPECIES]\r\n0\r\n[REGION]\r\n5\r\n[SIZE]\r\n*14\r\n' > "$inst/alice/lastset.txt"
touch -d '2001-01-01' "$inst/alice/lastset.txt"
rm -f "$inst/lastuser.txt"

"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
receiving() { grep -qx 'status Dental sensor: receiving an image' "$root/view.txt" 2>/dev/null; }
wait_for "$pid" 60 "the dental sensor's scan to start" receiving
kill -TERM "$pid"
wait_exit "$pid" 30 "the station did not close on SIGTERM during the scan"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" = 0 ] || fail "acqdesk exited with $rc on SIGTERM during the scan"
if grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt"; then fail "the station showed a message"; fi
[ "$(head -n1 "$inst/lastuser.txt" 2>/dev/null | tr -d '\r')" = alice ] || fail "lastuser.txt not written by the close path"
[ "$inst/alice/lastset.txt" -nt "$root/sane.d/test.conf" ] || fail "lastset.txt not written by the close path"
[ -z "$(ls -A "$c/orvd/import")" ] || fail "left in the import folder: $(ls -A "$c/orvd/import")"
echo "SIGTERM during the dental scan closed the station through its close path"
