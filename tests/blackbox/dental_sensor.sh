#!/usr/bin/env bash
# The dental sensor through SANE's test backend: acqdesk (offscreen,
# unattended, AutoClose) whose last selection is an intra-oral region opens
# the sensor at start-up, the sensor's image arrives as dental.bmp, and the
# installed scripts process and export it like any bitmap.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen

mkdir "$root/sane.d"
echo test > "$root/sane.d/dll.conf"
printf 'number_of_devices 1\nmode Gray\ndepth 8\nresolution 50\ntest-picture "Grid"\n' > "$root/sane.d/test.conf"
export SANE_CONFIG_DIR="$root/sane.d"

"$bin/orvexa-admin" init alice > /dev/null
c="$root/drive_c"
printf '[autoclose]\r\nYES\r\n[dental]\r\nYES\r\n' > "$c/orvex/alice/orvex.ini"
# The canine's intra-oral region, at its default size.
printf '[SPECIES]\r\n0\r\n[REGION]\r\n5\r\n[SIZE]\r\n*14\r\n' > "$c/orvex/alice/lastset.txt"

"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
wait_exit "$pid" 60 "the station did not close itself after the dental image"
wait "$pid" || fail "acqdesk exited with $?"
pid=
if grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt"; then fail "the station showed a message"; fi
grep -qx 'dental.*\.tif' <<< "$(ls "$c/orvd/images")" || fail "no exported dental image: $(ls -A "$c/orvd/images")"
grep -q '^ORIG-.*\.bmp$' <<< "$(ls "$c/orvd/backup")" || fail "no backup of the bitmap: $(ls "$c/orvd/backup")"
# A second image the sensor may have delivered before the station closed is
# whole; no temporary is left.
if [ -n "$(grep -v '^dental\.bmp$' <<< "$(ls -A "$c/orvd/import")")" ]; then fail "left in the import folder: $(ls -A "$c/orvd/import")"; fi
echo "the dental sensor's image was processed and exported"
