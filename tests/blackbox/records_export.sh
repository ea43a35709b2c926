#!/usr/bin/env bash
# The records edition's export through the installed scripts: a study filed
# into the viewer's file store by orvex (as in records_study.sh), then the
# export window's logic (orvexa-admin export) copies it to a folder as DICOM,
# converts it to JPEG pictures that decode and show the image, and makes
# discs of it: with no optical drive the ISO 9660/Joliet image is left next
# to the staging folder, holding the DICOM files and a DICOMDIR that lists
# them, or the pictures. An animal name with quotes and a command in it stays
# one argument and runs nothing.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
for tool in xorriso djpeg dcmdump; do command -v "$tool" > /dev/null || fail "$tool is missing (scripts/bootstrap)"; done

"$bin/orvexa-admin" --edition records init > /dev/null
c="$root/drive_c"
inst="$c/vaziriz"
crlf() { printf '%s\r\n' "$@"; }
crlf "[autoclose]" "YES" > "$inst/default/orvex.ini"
crlf "default" "[OWNER]" "000001" "[ANIMAL]" "000004" > "$inst/lastuser.txt"
crlf "0 0" > "$inst/default/lastset.txt"  # Canine (example), Thorax
# Even on a machine with a drive, the test never writes a disc.
echo none > "$inst/burndev.txt"
add="$here/../../scripts/add-dbf-rows"
"$add" "$inst/patient.dbf" 'PATIENTID=000001|P_LNAME=Smith|P_FNAME=John'
"$add" "$inst/animal.dbf" 'PATIENTID=000001|ANIMALID=000004|A_NAME=Rex "Jr" $(touch x)|SPECIES=Dog'

"$bin/orvex" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 30 "the watcher" test -e "$c/orvd/import"
"$here/../../scripts/make-sample-xyz" "$c/orvd/import/plate.xyz"
wait_exit "$pid" 90 "the station did not close itself after the image"
wait "$pid" || fail "orvex exited with $?"
pid=
store="$c/Program Files/ClearCanvas/ClearCanvas Workstation/filestore"
mapfile -t filed < <(find "$store" -name '*.dcm')
[ "${#filed[@]}" = 1 ] || fail "expected one filed image: $(find "$store")"

cd "$root"  # where a command that escaped its quotes would leave its file
admin() { "$bin/orvexa-admin" --edition records export 000001 "$@" 2>> "$root/stderr.txt"; }

# DICOM into a folder: the filed file, byte for byte; a second export renames.
mkdir -p "$c/orvd/export"
out="$(admin dicom 'C:\ORVD\Export')" || fail "DICOM export: $out"
grep -q '^study: [0-9][0-9]/[0-9][0-9]/[0-9]\{4\} [0-9][0-9]:[0-9][0-9] Dog:Rex "Jr" \$(touch x):T' <<< "$out" ||
  fail "the study list: $out"
name="${filed[0]##*/}"
cmp "${filed[0]}" "$c/orvd/export/$name" || fail "the exported DICOM file differs from the filed one"
admin dicom 'C:\ORVD\Export\' > /dev/null || fail "second DICOM export"
cmp "${filed[0]}" "$c/orvd/export/${name%.dcm} (2).dcm" || fail "no renamed copy: $(ls "$c/orvd/export")"

# JPEG into a folder: named after the study, a picture of the image.
admin jpeg 'C:\ORVD\Export' > /dev/null || fail "JPEG export"
mapfile -t jpgs < <(find "$c/orvd/export" -name '*.jpg')
[ "${#jpgs[@]}" = 1 ] || fail "expected one picture: $(ls "$c/orvd/export")"
case "${jpgs[0]##*/}" in
  [0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9]\ [0-9][0-9].[0-9][0-9]\ Dog.Rex\ \'Jr\'\ \$\(touch\ x\).T.jpg) ;;
  *) fail "picture name: ${jpgs[0]##*/}" ;;
esac
djpeg -pnm "${jpgs[0]}" > "$root/picture.pgm" || fail "djpeg cannot read ${jpgs[0]}"
python3 - "$root/picture.pgm" <<'PY' || fail "the picture does not show the image"
import sys, statistics
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
assert parts[0] == b'P5', parts[0]
w, h, maxval, pixels = int(parts[1]), int(parts[2]), int(parts[3]), parts[4]
assert (w, h) == (1200, 1000), (w, h)
sample = pixels[::97]
assert statistics.pstdev(sample) > 10, statistics.pstdev(sample)  # an image, not a blank
assert max(sample) - min(sample) > 100
PY
[ ! -e "$root/x" ] || fail "a command in the study description ran"
# Again: a second picture beside the first, never over it.
admin jpeg 'C:\ORVD\Export' > /dev/null || fail "second JPEG export"
cmp "${jpgs[0]}" "${jpgs[0]%.jpg} (2).jpg" || fail "no second picture: $(ls "$c/orvd/export")"
# The script itself refuses what is not one export argument, writing nothing.
script="$c/Program Files/ImageJ/ij_2jpg.bat"
before="$(ls "$c/orvd/export")"
for args in "no-separator" "C:\\nothing.dcm__C:\\ORVD\\Export\\x"; do
  if sh "$script" "$args" 2> /dev/null; then fail "ij_2jpg.bat took \"$args\""; fi
done
if sh "$script" a b 2> /dev/null; then fail "ij_2jpg.bat took two arguments"; fi
[ "$(ls "$c/orvd/export")" = "$before" ] || fail "a refused conversion left a file"

# A disc of DICOM files: the image is left beside the staging folder.
iso="$c/ToBurn.iso"
admin > /dev/null || fail "disc export"
wait_for $$ 60 "the disc image" test -s "$iso"
listing="$(xorriso -indev "$iso" -ls / /DICOM 2>/dev/null)"
grep -q "'DICOMDIR'" <<< "$listing" && grep -q "'IM000001'" <<< "$listing" || fail "disc listing: $listing"
xorriso -osirrox on -indev "$iso" -extract /DICOMDIR "$root/DICOMDIR" > /dev/null 2>&1 || fail "no DICOMDIR to extract"
grep -q '\[DICOM\\IM000001\].*ReferencedFileID' <<< "$(dcmdump "$root/DICOMDIR")" || fail "the DICOMDIR does not list the image"
xorriso -osirrox on -indev "$iso" -extract /DICOM/IM000001 "$root/IM000001" > /dev/null 2>&1
cmp "${filed[0]}" "$root/IM000001" || fail "the disc's image differs from the filed one"

# A disc of pictures replaces the last image once its conversions are done.
rm -f "$iso"
admin jpeg > /dev/null || fail "JPEG disc export"
wait_for $$ 60 "the second disc image" test -s "$iso"
listing="$(xorriso -indev "$iso" -ls / 2>/dev/null)"
mkdir "$root/disc"
xorriso -osirrox on -indev "$iso" -extract / "$root/disc" > /dev/null 2>&1 || fail "the JPEG disc cannot be read"
[ "$(ls "$root/disc")" = "${jpgs[0]##*/}" ] || fail "JPEG disc: $listing"
cmp "$root/disc/${jpgs[0]##*/}" "${jpgs[0]}" || fail "the disc's picture differs from the folder's"
[ ! -e "$root/x" ] || fail "a command in the study description ran"
if grep -E '^orvexa-admin:' "$root/stderr.txt"; then fail "the export told the operator something"; fi
echo "exported the study as DICOM and JPEG into a folder and as two disc images with their listings"
