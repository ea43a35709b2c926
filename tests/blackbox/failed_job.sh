#!/usr/bin/env bash
# A job that fails and the one after it, with the real station, the installed
# scripts and the real processing tool: a plate image the tool cannot read
# ends in c:\orvd\failed with a note saying why, told once; the next good
# image is processed and exported, and AutoClose ends the station.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen

"$bin/orvexa-admin" init alice > /dev/null
c="$root/drive_c"
printf '[autoclose]\r\nYES\r\n[cr_present]\r\nYES\r\n[cr_delay]\r\n200\r\n' > "$c/orvex/alice/orvex.ini"

leftover_result "$c/orvd/import"
"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 30 "the station's start-up clean-up" leftover_gone "$c/orvd/import"

# A header that promises 1000 x 1200 pixels and a file that holds four.
printf '\xe8\x03\xb0\x04pixels..' > "$c/orvd/import/broken.xyz"
failed_note() { [ -s "$c/orvd/failed/broken.xyz.txt" ]; }
wait_for "$pid" 60 "the failed image in c:\\orvd\\failed" failed_note
[ -f "$c/orvd/failed/broken.xyz" ] || fail "the failed image itself is not in c:\\orvd\\failed"
[ ! -e "$c/orvd/import/broken.xyz" ] || fail "the failed image is still in the import folder"
grep -q 'status' "$c/orvd/failed/broken.xyz.txt" || fail "the note does not say why: $(cat "$c/orvd/failed/broken.xyz.txt")"

"$here/../../scripts/make-sample-xyz" "$c/orvd/import/good.xyz"
wait_exit "$pid" 60 "the station did not close itself after the good image"
wait "$pid" || fail "acqdesk exited with $?"
pid=

[ "$(grep -c 'broken.xyz was not processed' "$root/stderr.txt")" = 1 ] || fail "the failure was not told exactly once"
[ -f "$c/orvd/images/good.tif" ] || fail "the good image was not exported: $(ls "$c/orvd/images")"
[ -z "$(ls "$c/orvd/import")" ] || fail "left in the import folder: $(ls "$c/orvd/import")"
echo "a failed job ends in c:\\orvd\\failed with its reason, and the next image goes through"
