#!/usr/bin/env bash
# The worklist query against DCMTK's wlmscpfs: of three scheduled steps
# (today for this station's AE and modality, today for another modality,
# tomorrow), only the first comes back, with the animal, its owner, accession
# number, study and procedure (its description holding a line break, a tab
# and a carriage return, as a careless peer sends them: the step stays one
# line, the three written as escapes) (wlmscpfs answers only its fixed set of keys,
# which lacks species and breed: send_orthanc.sh checks those against
# Orthanc's worklist); that step picked through the station's logic fills
# the records and the study header. A worklist peer that is not there is
# told plainly.
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; for f in "$root"/*.err; do echo "== $f"; cat "$f"; done 2>/dev/null; exit 1; }
. "$here/../blackbox/wait.bash"
. "$here/peers.bash"
for t in wlmscpfs dump2dcm; do command -v $t > /dev/null || fail "$t is missing"; done

today=$(date +%Y%m%d)
tomorrow=$(date -d tomorrow +%Y%m%d)
mkdir -p "$root/wl/WORKLIST"
touch "$root/wl/WORKLIST/lockfile"
# item NAME ACCESSION MODALITY DATE
item() {
  cat > "$root/$1.txt" <<DUMP
(0008,0005) CS [ISO_IR 192]
(0008,0050) SH [$2]
(0008,0090) PN [Jones^]
(0010,0010) PN [Smith^$1]
(0010,0020) LO [0000010000${#1}4]
(0010,0030) DA [20190302]
(0010,0040) CS [M]
(0010,2201) LO [Dog]
(0010,2292) LO [Labrador]
(0010,2297) PN [Smith^John]
(0020,000d) UI [1.2.826.0.1.3680043.2.1143.$RANDOM]
(0032,1060) LO [Thorax two views]
(0040,0100) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=7)
(0008,0060) CS [$3]
(0040,0001) AE [ORVEXA]
(0040,0002) DA [$4]
(0040,0003) TM [093000]
(0040,0007) LO [Lateral thorax]
(0040,0009) SH [SPS-$2]
(0040,0010) SH [ROOM1]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0040,1001) SH [RP-$2]
DUMP
  dump2dcm -q "$root/$1.txt" "$root/wl/WORKLIST/$1.wl" || fail "dump2dcm $1"
}
item Rex A100 DX "$today"
dcmodify -q -nb -m "(0032,1060)=Thorax"$'\n'"two"$'\t'"views"$'\r' "$root/wl/WORKLIST/Rex.wl" ||
  fail "dcmodify Rex"
item Bo A200 MR "$today"
item Max A300 DX "$tomorrow"

port=$(free_port)
wlmscpfs -dfp "$root/wl" "$port" 2> "$root/wlmscpfs.err" &
pids+=($!)
wait_for "${pids[-1]}" 20 "wlmscpfs" listening "$port"
write_settings "$root/network.ini" "$(free_port)" "$port"
"$bin/orvexa-send" --config "$root/network.ini" --echo worklist > /dev/null 2> "$root/echo.err" ||
  fail "echo to the worklist"
"$bin/orvexa-send" --config "$root/network.ini" --worklist > "$root/list.txt" 2> "$root/list.err" ||
  fail "worklist query"
[ "$(wc -l < "$root/list.txt")" = 1 ] || fail "one step expected: $(cat "$root/list.txt")"
# Fields: accession, patient ID, name, species, breed, owner, procedure, step, study UID.
got=$(awk -F'\t' '{ print $1 "|" $2 "|" $3 "|" $6 "|" $7 "|" $8 }' "$root/list.txt")
uid=$(cut -f9 "$root/list.txt")
[ "$got" = 'A100|000001000034|Smith^Rex|Smith^John|Thorax\ntwo\tviews\r|SPS-A100' ] ||
  fail "item: $(cat "$root/list.txt")"
case $uid in 1.2.826.0.1.3680043.2.1143.*) ;; *) fail "study UID: $uid" ;; esac

# The step picked through the station's own logic (the query thread, the
# records edition's find-or-create, the station edition's header).
ORVEXA_TEST_WORKLIST_INI="$root/network.ini" "$bin/orvexa_unit_tests" \
  --gtest_filter='RecordsFixture.WorklistPeerStepPickedIntoRecordsAndHeader' > "$root/pick.err" 2>&1 ||
  fail "picking the step: $(cat "$root/pick.err")"
grep -q '^\[  PASSED  \] 1 test' "$root/pick.err" || fail "the pick test did not run: $(cat "$root/pick.err")"

# A day that is no day is refused before anything is asked.
for bad in 2024-13-45 20241345 20230229 ''; do
  "$bin/orvexa-send" --config "$root/network.ini" --worklist --date "$bad" > "$root/date.out" 2> "$root/date.err" &&
    fail "--date '$bad' was taken"
  [ "$(wc -l < "$root/date.err")" = 1 ] && grep -q "^orvexa-send: --date $bad: not a date" "$root/date.err" ||
    fail "--date '$bad': $(cat "$root/date.err")"
  [ ! -s "$root/date.out" ] || fail "--date '$bad' listed steps"
done

write_settings "$root/gone.ini" "$(free_port)" "$(free_port)"
"$bin/orvexa-send" --config "$root/gone.ini" --worklist > /dev/null 2> "$root/gone.err" && fail "no worklist peer"
grep -q "^Connection refused" "$root/gone.err" || fail "the missing peer: $(cat "$root/gone.err")"
echo "ok"
