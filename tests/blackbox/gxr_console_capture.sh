#!/usr/bin/env bash
# The GXR generator end to end, in the station edition and the earlier
# build: acqdesk (offscreen, unattended) against orvexa-sim gxr on loopback.
# Picking the technique sends its console datagram; the simulator answers
# with what it accepted (clamped to its own limits); a dropped .NEF then
# carries the reported technique into the chart row (tc_edit "Y",
# tc_confirm "N"). The ports are the fixed ones, so the two runs go one
# after the other.
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root=""
pid=""
sim=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  [ -n "$root" ] && rm -rf "$root"
  return 0
}
trap cleanup EXIT
export ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
. "$here/wait.bash"
fail() {
  echo "FAIL ($program): $*"
  cat "$root/stderr.txt" 2>/dev/null || true
  echo "-- simulator:"
  cat "$root/sim.txt" 2>/dev/null || true
  exit 1
}
crlf() { printf '%s\r\n' "$@"; }

run() {
  program="$1" edition="$2"
  root="$(mktemp -d)"
  export ORVEXA_ROOT="$root"
  "$bin/orvexa-admin" --edition "$edition" init alice > /dev/null
  c="$root/drive_c"
  crlf "[gxr]" "YES" "[unit_name]" "GXR" "[dr_present]" "YES" "[capdevice]" "D3" "[tc_edit]" "Y" \
       "[tc_confirm]" "N" "[autoclose]" "YES" "[dr_delay]" "300" > "$c/orvex/alice/orvex.ini"
  # No kVp offset; Canine (example), Thorax, the default size "*20": 88 kVp,
  # 200 mA (step 13), 32 ms (step 12).
  crlf "alice" "[KVPADJ]" "5" > "$c/orvex/lastuser.txt"
  crlf "[SPECIES]" "0" "[REGION]" "0" "[SIZE]" "*20" > "$c/orvex/alice/lastset.txt"

  # Processing scripts that write the result the station waits for.
  ij="$(dirname "$(find "$c" -iname ij_raw.bat | head -n1)")"
  [ -d "$ij" ] || fail "no installed scripts"
  for s in ij_raw.bat ij_dcm.bat ij_del.bat ij_deldcm.bat; do printf '#!/bin/sh\n' > "$ij/$s"; done
  printf 'printf tif > "%s/orvd/import/${1%%%%_*}.tif"\n' "$c" >> "$ij/ij_raw.bat"
  printf 'rm -f "%s/orvd/import/$1".*\n' "$c" >> "$ij/ij_del.bat"

  # The generator accepts at most 80 kVp, 100 mA (step 10) and 1 ms (step 0).
  "$bin/orvexa-sim" gxr --kv 40-80 --ma-max 10 --time-max 0 > "$root/sim.txt" 2>&1 &
  sim=$!
  wait_for "$sim" 10 "the simulator" grep -qs 'listening on 127.0.0.1:5000' "$root/sim.txt"

  "$bin/$program" 2> "$root/stderr.txt" &
  pid=$!
  wait_for "$pid" 30 "the technique's console datagram" \
    grep -qs '^<- F0 0A 01 0A 58 0D 0C 00 00 00 00 00 52 0F  console 88 kVp' "$root/sim.txt"
  wait_for "$pid" 30 "the simulator's console report" grep -qs '^-> .* console report 80 10 0' "$root/sim.txt"
  printf 'raw' > "$c/orvd/import/SHOT1.NEF"
  wait_exit "$pid" 60 "the station did not close itself after the image"
  wait "$pid" || fail "$program exited with $?"
  pid=""
  kill "$sim"
  wait "$sim" 2>/dev/null || true
  sim=""

  if grep -E '^(Orvexa Image Processing|Communications Error):' "$root/stderr.txt"; then fail "a message was shown"; fi
  row="$("$bin/orvexa-admin" dump "$c/orvex/alice/tech.dbf" | grep '^CANINE (EXAMPLE),THORAX,\*20,')"
  IFS=, read -r _ _ _ kvp ma ma_set time time_set mas _ <<< "$row"
  [ "$kvp|$ma|${ma_set# }|$time|${time_set# }" = "80|100|10|1ms|0" ] ||
    fail "the row holds kVp $kvp, mA $ma ($ma_set), time $time ($time_set), mAs $mas"
  rm -rf "$root"
  root=""
  echo "$program: the simulator's console report was stored in the chart"
}

run acqdesk station
run acqdesk-early earlier
