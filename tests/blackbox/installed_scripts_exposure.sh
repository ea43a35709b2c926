#!/usr/bin/env bash
# The exposure index through the installed scripts of a demo installation:
# the processing script hands the tool the installation's calibration, the
# targets of the user the station starts with and the study header's species
# and region, so the exported DICOM file states the index, its target and the
# deviation. Without the calibration file the results are byte for byte those
# of the tool's plain command line.
. "$(dirname "$0")/wait.bash"
blackbox "$1" err.txt
export ORVEXA_ROOT="$root"
command -v dcmdump > /dev/null || { echo "SKIP: dcmdump (dcmtk) missing"; exit 77; }

"$bin/orvexa-admin" init alice > /dev/null
"$bin/orvexa-admin" user bob
c="$root/drive_c"
ij="$c/program files/imagej"
inst="$c/orvex" import="$c/orvd/import" images="$c/orvd/images"
run() { local s=$1; shift; timeout 60 /bin/sh "$ij/$s" "$@" > "$root/out.txt" 2> "$root/err.txt" || fail "$s $* exited $?"; }
v='_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0'
tag() { dcmdump +P "$1" "$2" 2> /dev/null | sed -n 's/^.*\[\(.*\)\].*$/\1/p'; }

grep -q '^XYZ|' "$inst/ei_calibration.txt" || fail "the demo has no calibration of the simulated AllPro plates"
mkdir -p "$c/orvd/header"
printf 'patname|Smith^Ann\r\npatid|000001\r\nanimalid|000004\r\nspecies|Dog\r\nregion|THORAX VD\r\nmodality|DX\r\n' > "$c/orvd/header/dcmhead.txt"
printf 'bob\r\n[ISOADJ]\r\n3\r\n' > "$inst/lastuser.txt"
printf '# bob\r\nDOG|thorax vd|250\r\n' >> "$inst/bob/ei_targets.txt"
printf 'Dog|THORAX VD|999\n' >> "$inst/alice/ei_targets.txt"

"$here/../../scripts/make-sample-xyz" "$import/one.xyz"
cp "$import/one.xyz" "$root/one.xyz"
run ij_xyz.bat "one$v"
grep -q '^exposure-index=[0-9.]* target-exposure-index=250 deviation-index=' "$root/out.txt" ||
  fail "the tool did not state bob's target: $(cat "$root/out.txt" "$root/err.txt")"
run ij_dcm.bat one
ei=$(tag 0018,1411 "$images/one.dcm")
[ -n "$ei" ] || fail "no ExposureIndex in the DICOM file: $(dcmdump "$images/one.dcm" | grep -i '0018,14')"
[ "$(tag 0018,1412 "$images/one.dcm")" = 250 ] || fail "TargetExposureIndex: $(tag 0018,1412 "$images/one.dcm")"
python3 - "$ei" "$(tag 0018,1413 "$images/one.dcm")" <<'PY' || fail "the deviation index does not follow from the index"
import math, sys
ei, di = float(sys.argv[1]), float(sys.argv[2])
assert ei > 0 and abs(di - 10 * math.log10(ei / 250)) < 1e-3, (ei, di)
PY

# A remembered user that is no longer there: the station starts with the
# first user, and so do the scripts.
printf 'carol\r\n' > "$inst/lastuser.txt"
cp "$root/one.xyz" "$import/two.xyz"
run ij_xyz.bat "two$v"
grep -q ' target-exposure-index=999 ' "$root/out.txt" || fail "not alice's target: $(cat "$root/out.txt")"

# Without the calibration: nothing is stated, and the result is the plain
# command line's, byte for byte.
rm "$inst/ei_calibration.txt"
cp "$root/one.xyz" "$import/three.xyz"
run ij_xyz.bat "three$v"
[ ! -s "$root/out.txt" ] || fail "an index without a calibration: $(cat "$root/out.txt")"
mkdir "$root/plain"
cp "$root/one.xyz" "$root/plain/three.xyz"
"$bin/orvexa-process" --in-dir "$root/plain" --out-dir "$root/plain" --type XYZ -- "three$v" > /dev/null ||
  fail "the plain tool failed"
cmp "$import/three.tif" "$root/plain/three.tif" || fail "the result differs from the plain command line's"
# Laid out again, the installation keeps its own calibration.
printf 'XYZ|linear|1000|2500\n' > "$inst/ei_calibration.txt"
"$bin/orvexa-admin" init > /dev/null
[ "$(cat "$inst/ei_calibration.txt")" = 'XYZ|linear|1000|2500' ] || fail "init replaced the calibration"

# A practice's installation, whose scripts find the root from where they
# lie: its calibration file only explains itself until the practice enters
# its receptors, and then the index is stated.
export ORVEXA_ROOT="$root/practice"
"$bin/orvexa-admin" init --practice dana > /dev/null
pc="$ORVEXA_ROOT/drive_c"
[ -z "$(grep -v '^#' "$pc/orvex/ei_calibration.txt")" ] || fail "a practice got calibrations: $(cat "$pc/orvex/ei_calibration.txt")"
printf 'XYZ|linear|1000|5000\n' >> "$pc/orvex/ei_calibration.txt"
printf 'Cat|PELVIS|300\n' >> "$pc/orvex/dana/ei_targets.txt"
mkdir -p "$pc/orvd/header"
printf 'species|Cat\r\nregion|PELVIS\r\n' > "$pc/orvd/header/dcmhead.txt"
cp "$root/one.xyz" "$pc/orvd/import/four.xyz"
timeout 60 /bin/sh "$pc/program files/imagej/ij_xyz.bat" "four$v" > "$root/out.txt" 2> "$root/err.txt" ||
  fail "the practice's script exited $?"
grep -q '^exposure-index=[0-9.]* target-exposure-index=300 ' "$root/out.txt" || fail "the practice: $(cat "$root/out.txt")"
echo "the installed scripts state the exposure index from the installation's settings"
