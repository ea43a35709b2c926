#!/usr/bin/env bash
# The station drives the ScanX plate scanner's program on an X display (its
# own Xvfb, no window manager): pressing "Hi-Res Scan" with the pointer
# writes the plate voltage into the scanner's settings file, brings the
# scanner's window (the orvexa-sim stand-in, placed where a practice has the
# program) to the front and types "1" and Enter into it; the stand-in
# delivers a plate image, the watcher takes it, leaves the scanner's menu
# with Escape twice and starts the AllPro processing script.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt scanx-out.txt logs/scanx.log calls.txt view.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=xcb ORVEXA_VIEW_DUMP="$root/view.txt"
own_display "$root"

"$bin/orvexa-admin" init alice > /dev/null
c="$root/drive_c"
crlf() { printf '%s\r\n' "$@"; }
crlf "[cr_present]" "YES" "[cr_type]" "AP" "[adjvolt]" "YES" "[cr_delay]" "200" > "$c/orvex/alice/orvex.ini"
"$bin/orvexa-sim" place --root "$root" --logs "$root/logs" > /dev/null
scanx="$c/program files/ScanX Utilities"  # the installer made the folder in lower case
crlf "[Scanner]" "PMT_HV=600   " "pmt_hv=600" "Speed=2" > "$scanx/vistascan.bak"

log="$root/calls.txt"
for s in "$c/program files/imagej"/*.bat; do
  cat > "$s" <<SCRIPT
#!/bin/sh
printf '%s' "$(basename "$s")" >> '$log'
for a in "\$@"; do printf ' [%s]' "\$a" >> '$log'; done
printf '\n' >> '$log'
SCRIPT
done

# The scanner's program is already open, as at a practice: the station's
# own start of it then finds it running (the stand-in runs once).
"$scanx/miniscan.exe" > "$root/scanx-out.txt" 2>&1 &
pids+=($!)
wait_for "${pids[0]}" 20 "the scanner stand-in's window" grep -qs '^ready' "$root/logs/scanx.log"

"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
pids+=("$pid")
wait_for "$pid" 30 "the Hi-Res Scan button on screen" grep -qs '^button bu_crhi ' "$root/view.txt"
wait_for "$pid" 30 "the watcher's start" grep -qs '^ij_deldcm\.bat' "$log"

read -r _ _ x y w h _ < <(grep '^button bu_crhi ' "$root/view.txt")
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1

wait_for "$pid" 30 "the plate image" grep -qs '^scan 1 PLATE0001.XYZ$' "$root/logs/scanx.log"
wait_for "$pid" 30 "the processing script" grep -qs '^ij_xyz\(nopro\)\?\.bat \[PLATE0001_' "$log"
wait_for "$pid" 30 "the scanner's menu left" test "$(grep -c '^key {ESC}$' "$root/logs/scanx.log")" -ge 2

keys="$(grep '^key ' "$root/logs/scanx.log" | tr '\n' ';')"
[ "$keys" = "key 1;key {ENTER};key {ESC};key {ESC};" ] || fail "keys at the scanner: $keys"
[ "$(cat "$scanx/vistascan.ini")" = "$(crlf "[Scanner]" "PMT_HV= 750" "pmt_hv=600" "Speed=2")" ] ||
  fail "vistascan.ini: $(od -c "$scanx/vistascan.ini" | head)"
grep -q '^button bu_crdone .* disabled' "$root/view.txt" && fail "Scan Completed is not enabled"
grep -qi '\.xyz$' <<< "$(ls "$c/orvd/backup")" || fail "the plate image was not backed up: $(ls "$c/orvd/backup")"
grep -E '^Orvexa Image Processing:' "$root/stderr.txt" && fail "the station showed a message"

kill -TERM "$pid"
wait_exit "$pid" 30 "the station did not close on SIGTERM"
echo "the station typed into the ScanX stand-in and took its plate: $keys"
