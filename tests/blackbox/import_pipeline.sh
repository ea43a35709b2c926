#!/usr/bin/env bash
# The station's main job end to end: acqdesk (offscreen, unattended) on an
# installation from orvexa-admin, with test scripts that record their
# arguments and write the result. A dropped .NEF is backed up, processed with
# the picked technique's parameter string, exported and cleaned up, and
# AutoClose ends the station.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen

"$bin/orvexa-admin" init alice > /dev/null
c="$root/drive_c"
ij="$c/program files/imagej"
crlf() { printf '%s\r\n' "$@"; }
crlf "[autoclose]" "YES" "[invert]" "YES" "[rotate]" "90" "[histo_white]" "2000" "[dr_delay]" "500" \
     > "$c/orvex/alice/orvex.ini"
# Canine (example), Thorax, the default size "*20".
crlf "[SPECIES]" "0" "[REGION]" "0" "[SIZE]" "*20" > "$c/orvex/alice/lastset.txt"

name='IMG_0001'
macro='_Y_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_90_0_2000'
log="$root/calls.txt"
for s in ij_raw.bat ij_dcm.bat ij_del.bat ij_deldcm.bat; do
  cat > "$ij/$s" <<SCRIPT
#!/bin/sh
printf '%s' "$s" >> '$log'
for a in "\$@"; do printf ' [%s]' "\$a" >> '$log'; done
printf '\n' >> '$log'
SCRIPT
done
# The processing script writes the result the station waits for; the clean-up removes both images.
cat >> "$ij/ij_raw.bat" <<SCRIPT
n="\${1%'$macro'}"
printf 'tif' > '$c/orvd/import/'"\$n.tif"
SCRIPT
cat >> "$ij/ij_del.bat" <<SCRIPT
rm -f '$c/orvd/import/'"\$1".*
SCRIPT

"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
# The image is delivered to a running station: once its start-up clean-up
# has been called, the watcher runs.
wait_for "$pid" 30 "the station's start-up clean-up" grep -qs '^ij_deldcm\.bat' "$log"
printf 'raw' > "$c/orvd/import/$name.NEF"
wait_exit "$pid" 30 "the station did not close itself after the image"
wait "$pid" || fail "acqdesk exited with $?"
pid=

if grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt"; then fail "the station showed a message"; fi
expected="ij_deldcm.bat
ij_raw.bat [$name$macro]
ij_dcm.bat [$name]
ij_del.bat [$name]"
[ "$(cat "$log")" = "$expected" ] || fail "script calls:
$(cat "$log")
expected:
$expected"
grep -Eq '^ORIG-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.NEF$' <<< "$(ls "$c/orvd/backup")" || fail "no backup: $(ls "$c/orvd/backup")"
[ -z "$(ls "$c/orvd/import")" ] || fail "left in the import folder: $(ls "$c/orvd/import")"
echo "a dropped .NEF went through processing, export and clean-up"
