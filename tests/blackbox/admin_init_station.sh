#!/usr/bin/env bash
# orvexa-admin on an empty root: init lays out an installation on which the
# station starts, lists the user, opens the tables and shows no error; dump,
# check and rebuild work on what init wrote.
. "$(dirname "$0")/wait.bash"
blackbox "$1"
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen

"$bin/orvexa-admin" init > "$root/init.txt"
inst="$root/drive_c/orvex"
[ -L "$inst/acqdesk.exe" ] || fail "no acqdesk.exe link"
for d in import backup images header; do [ -d "$root/drive_c/orvd/$d" ] || fail "no folder orvd/$d"; done
for f in orvex.ini species.dbf regions.dbf tech.dbf; do [ -f "$inst/default/$f" ] || fail "default/$f missing"; done
"$bin/orvexa-admin" check || fail "a fresh chart has orphans"

# The chart as CSV: a header, rows, the deleted-row column.
"$bin/orvexa-admin" dump "$inst/default/species.dbf" > "$root/species.csv"
grep -qx 'SPECIES,SP_ORDER,DELETED' <<< "$(head -n1 "$root/species.csv")" || fail "dump header: $(head -n1 "$root/species.csv")"
grep -q '^Canine (example),01,$' "$root/species.csv" || fail "dump rows: $(cat "$root/species.csv")"
"$bin/orvexa-admin" dump "$root/none.dbf" 2> "$root/err.txt" && fail "dump of a missing file succeeded"
grep -q 'none' "$root/err.txt" || fail "dump error does not name the file"

# A user made for the portable generator: its settings name it and its chart
# holds kVp and mAs steps (200 mA for 20 ms is 4.0 mAs, its step 10), no mA or time.
"$bin/orvexa-admin" user pat --generator portable || fail "user --generator portable"
[ "$(grep -A1 unit_name "$inst/pat/orvex.ini" | tail -n1)" = $'PORT\r' ] ||
  fail "pat's settings: $(cat "$inst/pat/orvex.ini")"
row="$("$bin/orvexa-admin" dump "$inst/pat/tech.dbf" | grep '^CANINE (EXAMPLE),THORAX,8,')"
IFS=, read -r _ _ _ kvp ma ma_set time time_set mas _ <<< "$row"
[ "$kvp|$ma|$time|$time_set" = "64|||" ] || fail "portable row: $row"
[ "${ma_set# }|$mas" = "10|4.0" ] || fail "portable row's mAs step: $row"
if "$bin/orvexa-admin" user quin --generator xray 2> "$root/err.txt"; then fail "an unknown generator was taken"; fi
grep -qx 'orvexa-admin: --generator takes gxr, portable or none' "$root/err.txt" || fail "$(cat "$root/err.txt")"
[ ! -e "$inst/quin" ] || fail "a user was made for an unknown generator"
rm -rf "$inst/pat"

import="$root/drive_c/orvd/import"
leftover_result "$import"
"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 30 "the station's start-up clean-up" leftover_gone "$import"
kill -TERM "$pid"
wait "$pid" || fail "acqdesk exited with $?"
pid=
if grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt"; then fail "the station showed a message"; fi
grep -q '^default' <<< "$(head -c 9 "$inst/lastuser.txt")" || fail "lastuser.txt does not name the user"
grep -q '\[SIZE\]' "$inst/default/lastset.txt" || fail "no lastset.txt for the user"

# An orphan region makes check report it and rebuild remove it.
python3 - "$inst/default/regions.dbf" <<'PY'
import sys, struct
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
count, hlen, rlen = struct.unpack_from('<IHH', data, 4)
end = hlen + count * rlen
rec = bytearray(b' ' + b'Unicorn'.ljust(20) + b'Horn'.ljust(20) + b'09')
assert len(rec) == rlen
data[end:end] = rec
struct.pack_into('<I', data, 4, count + 1)
open(path, 'wb').write(data)
PY
if "$bin/orvexa-admin" check > "$root/check.txt"; then fail "check missed the orphan"; fi
grep -q 'default: REGIONS record' "$root/check.txt" || fail "check output: $(cat "$root/check.txt")"
grep -q '^default: 1 orphan rows deleted' <<< "$("$bin/orvexa-admin" rebuild)" || fail "rebuild"
"$bin/orvexa-admin" check || fail "orphan left after rebuild"
echo "admin init, dump, check, rebuild and the station start are as expected"
