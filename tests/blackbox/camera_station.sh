#!/usr/bin/env bash
# The station drives the camera through the installed camera tools and the
# simulated camera module, as a practice's installation would: on a "D3S"
# user the station puts the model's tool and module files in place, and the
# module's log shows what reached the camera.
#  - the earlier build sends the picked technique's sensitivity with camctl
#    (without waiting, no repeat suppression);
#  - the station edition picks the last selection at start-up and sends its
#    sensitivity (camctl) and noise reduction (camset) at the first
#    activation, when the camera page is ready.
. "$(dirname "$0")/wait.bash"
blackbox "$1" camera.log stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
export ORVEXA_CAMSIM_MODEL=D3S ORVEXA_CAMSIM_LOG="$root/camera.log"

"$bin/orvexa-admin" init dave > /dev/null
inst="$root/drive_c/orvex"
printf '[dr_present]\r\nYES\r\n[capdevice]\r\nD3S\r\n' > "$inst/dave/orvex.ini"
rm -f "$inst/capdev.txt"

# The earlier build: the last selection is picked at show, and camctl gets its sensitivity.
printf '[SPECIES]\r\n0\r\n[REGION]\r\n0\r\n' > "$inst/dave/lastset.txt"
"$bin/acqdesk-early" > "$root/tools.txt" 2> "$root/stderr.txt" &
pid=$!
sensitivity() { grep -q '0x8117 enum index' "$root/camera.log" 2>/dev/null; }
wait_for "$pid" 30 "the sensitivity at the camera" sensitivity
kill -TERM "$pid"
wait_exit "$pid" 30 "the earlier build did not close on SIGTERM"
pid=
[ "$(head -n1 "$inst/capdev.txt" | tr -d '\r')" = D3S ] || fail "capdev.txt does not name the device"
cmp -s "$inst/camctl.exe" "$inst/D3Scamctl.exe" || fail "the D3S camctl is not in place"

# The station edition.
rm -f "$root/camera.log"
"$bin/acqdesk" > "$root/tools.txt" 2> "$root/stderr.txt" &
pid=$!
both() { sensitivity && grep -q 'HighISONoiseReduction' "$root/tools.txt"; }
wait_for "$pid" 30 "the sensitivity and the noise reduction at the camera" both
kill -TERM "$pid"
wait_exit "$pid" 30 "the station did not close on SIGTERM"
pid=
grep -E '^(Orvexa Image Processing):' "$root/stderr.txt" && fail "the station showed a message"
echo "the station's camera settings reached the simulated camera: $(grep '^set' "$root/camera.log" | tr '\n' ';')"
