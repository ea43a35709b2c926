#!/usr/bin/env bash
# orvexa-admin rejects and targets over a fixed exposure log (two users, two
# receptors, every reject reason, a pending image, a malformed line, days on
# both sides of the range): the CSV's figures exactly, the PDF's text, the
# malformed line told by its number, bad command lines refused without a
# file, and the learned targets written into the user's targets file.
. "$(dirname "$0")/wait.bash"
blackbox "$1" err.txt
export ORVEXA_ROOT="$root"

"$bin/orvexa-admin" init alice > /dev/null
"$bin/orvexa-admin" user bob
inst="$root/drive_c/orvex"
cp "$here/../records/exposures.log" "$inst/exposures.log"

"$bin/orvexa-admin" rejects --from 2026-03-01 --to 2026-03-31 "$root/march.csv" > /dev/null 2> "$root/err.txt" ||
  fail "the CSV report failed"
grep -q 'line 15 ' "$root/err.txt" || fail "the malformed line 15 was not told"
[ "$(grep -c 'line [0-9]* ' "$root/err.txt")" = 1 ] || fail "other lines were told as malformed"
diff -u - "$root/march.csv" <<'CSV' || fail "the CSV report's figures differ"
Overall
period,images,accepted,rejected,pending,reject rate %
2026-03-01 to 2026-03-31,16,8,8,1,50.0

By reason
reason,rejected,share of rejects %,share of images %
positioning,1,12.5,6.3
motion,2,25.0,12.5
underexposed,1,12.5,6.3
overexposed,1,12.5,6.3
artefact,1,12.5,6.3
equipment,1,12.5,6.3
other,1,12.5,6.3

By region
region,images,accepted,rejected,pending,reject rate %
ABDOMEN,3,1,2,0,66.7
PELVIS,5,2,3,0,60.0
THORAX,8,5,3,1,37.5

By user
user,images,accepted,rejected,pending,reject rate %
alice,9,5,4,0,44.4
bob,7,3,4,1,57.1

By receptor
receptor,images,accepted,rejected,pending,reject rate %
NEF,8,3,5,1,62.5
XYZ,8,5,3,0,37.5

Deviation index by region
region,images with DI,median DI,within 1 %,1 to 3 %,beyond 3 %
ABDOMEN,2,-0.47,100.0,0.0,0.0
PELVIS,5,1.09,40.0,60.0,0.0
THORAX,9,-0.22,44.4,33.3,22.2
CSV

# A log named on the command line, one day: the image of 2026-04-01 alone.
cp "$inst/exposures.log" "$root/other.log"
rm "$inst/exposures.log"
"$bin/orvexa-admin" rejects --log "$root/other.log" --from 2026-04-01 --to 2026-04-01 "$root/april.csv" > /dev/null 2>&1 ||
  fail "the report of a named log failed"
sed -n 3p "$root/april.csv" | grep -qx '2026-04-01 to 2026-04-01,1,0,1,0,100.0' || fail "april: $(sed -n 3p "$root/april.csv")"
grep -qx 'motion,1,100.0,100.0' "$root/april.csv" || fail "april's reject is not the motion one"

# Bad command lines and a missing log: a message, no file.
for bad in "--from 2026-02-30 --to 2026-03-31 $root/bad.csv" "--from 2026-03-31 --to 2026-03-01 $root/bad.csv" \
           "--from 2026-03-01 --to 2026-03-31 $root/bad.txt" "--from 2026-03-01 $root/bad.csv" \
           "--from 2026-03-01 --to 2026-03-31 $root/bad.csv"; do
  # shellcheck disable=SC2086
  "$bin/orvexa-admin" rejects $bad 2> "$root/err.txt" && fail "accepted: rejects $bad"
  [ -s "$root/err.txt" ] || fail "no message for: rejects $bad"
done
grep -q 'exposures.log' "$root/err.txt" || fail "the missing log was not named: $(cat "$root/err.txt")"
ls "$root" | grep -q '^bad\.' && fail "a refused report left a file"
cp "$root/other.log" "$inst/exposures.log"

if command -v pdftotext > /dev/null; then
  "$bin/orvexa-admin" rejects --from 2026-03-01 --to 2026-03-31 "$root/march.pdf" > /dev/null 2>&1 || fail "the PDF failed"
  pdftotext -layout "$root/march.pdf" "$root/march.txt"
  for want in '^ *Reject analysis *$' '2026-03-01 to 2026-03-31 +16 +8 +8 +1 +50\.0' 'motion +2 +25\.0 +12\.5' \
              'THORAX +8 +5 +3 +1 +37\.5' 'bob +7 +3 +4 +1 +57\.1' 'NEF +8 +3 +5 +1 +62\.5' \
              'THORAX +9 +-0\.22 +44\.4 +33\.3 +22\.2' 'PELVIS +60\.0 %' 'THORAX +median -0\.22'; do
    grep -Eq -- "$want" "$root/march.txt" || fail "the PDF has no line like /$want/: $(cat "$root/march.txt")"
  done
  [ "$(pdfinfo "$root/march.pdf" 2> /dev/null | sed -n 's/^Title: *//p')" = "Reject analysis" ] || fail "the PDF's title"
fi
grep -q '\.part' <<< "$(ls -A "$root")" && fail "a temporary was left"

# The targets alice's accepted images suggest (four of Dog THORAX, one of
# Dog PELVIS); the file keeps its explanation and gains the entry.
targets="$inst/alice/ei_targets.txt"
head -c 1 "$targets" | grep -q '#' || fail "alice has no targets file explaining itself"
cp "$targets" "$root/template.txt"
out=$("$bin/orvexa-admin" targets alice --learn --min 2)
[ "$out" = $'species|region|suggested|count|current\nDog|THORAX|405|4|' ] || fail "learned: $out"
cmp -s "$targets" "$root/template.txt" || fail "the targets file changed without --write"
"$bin/orvexa-admin" targets alice --learn --min 2 --write > /dev/null 2>&1 || fail "--write failed"
[ "$(cat "$targets")" = "$(cat "$root/template.txt")"$'\nDog|THORAX|405' ] || fail "the targets file: $(cat "$targets")"
out=$("$bin/orvexa-admin" targets alice --learn --min 1)
[ "$out" = $'species|region|suggested|count|current\nDog|PELVIS|430|1|\nDog|THORAX|405|4|405' ] || fail "again: $out"
"$bin/orvexa-admin" targets alice --learn --min 0 2> /dev/null && fail "accepted --min 0"
"$bin/orvexa-admin" targets nobody --learn 2> /dev/null && fail "learned for a user that is not there"
echo "ok"
