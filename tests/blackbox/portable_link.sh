#!/usr/bin/env bash
# The portable generator's serial link with the real station: orvexa-sim
# stands in for the generator on a pseudo-terminal linked as COM3. Picking the
# last technique at start-up sends the mAs step, then the kVp, as frames the
# simulator checks; a bad checksum would show as "bad frame".
. "$(dirname "$0")/wait.bash"
blackbox "$1" sim.txt stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen

"$bin/orvexa-admin" init carol > /dev/null
c="$root/drive_c"
printf '[eq_present]\r\nYES\r\n[eq_comno]\r\n3\r\n[unit_name]\r\nPORT\r\n[gxrerr]\r\nYES\r\n' > "$c/orvex/carol/orvex.ini"
printf '[SPECIES]\r\n0\r\n[REGION]\r\n0\r\n' > "$c/orvex/carol/lastset.txt"

"$bin/orvexa-sim" portable --pty --link "$root/dosdevices/com3" > "$root/sim.txt" &
sim=$!
linked() { [ -L "$root/dosdevices/com3" ]; }
wait_for "$sim" 10 "the simulator's pty" linked

"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
kv_frame() { grep -q '^frame KV ' "$root/sim.txt"; }
wait_for "$pid" 30 "the kVp frame at the simulator" kv_frame
kill -TERM "$pid"
wait_exit "$pid" 30 "the station did not close on SIGTERM"
pid=

grep -q '^bad frame' "$root/sim.txt" && fail "the simulator saw a bad frame"
frames="$(grep '^frame ' "$root/sim.txt")"
[ "$(sed -n 1p <<< "$frames" | cut -d' ' -f2)" = MS ] || fail "the mAs step did not come first: $frames"
[ "$(sed -n 2p <<< "$frames" | cut -d' ' -f2)" = KV ] || fail "the kVp did not follow: $frames"
grep -q 'Communications Error' "$root/stderr.txt" && fail "the station reported a link error"
echo "the station's frames reached the simulated generator: $(tr '\n' ';' <<< "$frames")"
