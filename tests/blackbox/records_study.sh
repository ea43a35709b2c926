#!/usr/bin/env bash
# The records edition end to end: orvex (offscreen, unattended) on an
# installation from orvexa-admin with one owner and one animal, restored from
# lastuser.txt. The study header is written at start with its seventeen
# lines; a delivered plate image is processed into a DICOM result that
# carries the animal, its owner and the technique, and is filed into the
# viewer's file store with the study's description file.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
command -v dcmdump > /dev/null || fail "dcmdump (dcmtk) is missing"
command -v dciodvfy > /dev/null || fail "dciodvfy (dicom3tools) is missing"

"$bin/orvexa-admin" --edition records init > /dev/null
c="$root/drive_c"
inst="$c/vaziriz"
crlf() { printf '%s\r\n' "$@"; }
crlf "[clinic_name]" "Elm & Oak Vets" "[autoclose]" "YES" > "$inst/default/orvex.ini"
crlf "default" "[OWNER]" "000001" "[ANIMAL]" "000004" > "$inst/lastuser.txt"
crlf "0 0" > "$inst/default/lastset.txt"  # Canine (example), Thorax

# One owner and two animals, the second the one remembered; a name with
# characters that XML and the header must not take as their own.
add="$here/../../scripts/add-dbf-rows"
"$add" "$inst/patient.dbf" 'PATIENTID=000001|P_LNAME=Smith|P_FNAME=John'
"$add" "$inst/animal.dbf" 'PATIENTID=000001|ANIMALID=000002|A_NAME=Bo|SPECIES=Cat' \
  'PATIENTID=000001|ANIMALID=000004|A_NAME=Rex & <Jr>|SPECIES=Dog|BREED=Labrador|SEX=M|NEUTERED=Y|DOB=20190302|DOCTOR=Jones'

header="$c/orvd/header/dcmhead.txt"
"$bin/orvex" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 30 "the study header" test -s "$header"

today="$(date +%-m/%-d/%Y)"
python3 - "$header" "$today" <<'PY' || fail "header: $(cat -A "$header")"
import re, sys
text = open(sys.argv[1], 'rb').read().decode()
lines = text.split('\r\n')
assert lines[-1] == '' and len(lines) == 18, len(lines)
assert '\n' not in text.replace('\r\n', ''), 'a line not ended by CR LF'
want = ['patname|Smith^John', 'patid|000001', 'animalid|000004', 'patdob|20190302', 'studydt|' + sys.argv[2],
        'species|Dog', 'breed|Labrador', 'region|THORAX', 'studydesc|Dog:Rex & <Jr>:Thorax', None, None,
        'doctor|Jones', 'clinic|Elm & Oak Vets', 'pixelspacing|0.06172\\0.06172', 'modality|DX',
        'neutered|ALTERED', 'sex|M']
for i, w in enumerate(want):
    if w is not None:
        assert lines[i] == w, (i + 1, lines[i], w)
assert re.fullmatch(r'kvp\|\d+', lines[9]), lines[9]
assert re.fullmatch(r'mas\|[0-9.]+', lines[10]), lines[10]
PY
kvp="$(sed -n '10s/^kvp|\(.*\)\r$/\1/p' "$header")"

wait_for "$pid" 30 "the watcher" test -e "$c/orvd/import"
"$here/../../scripts/make-sample-xyz" "$c/orvd/import/plate.xyz"
wait_exit "$pid" 90 "the station did not close itself after the image"
wait "$pid" || fail "orvex exited with $?"
pid=
if grep -E '^Orvexa Image Processing:' "$root/stderr.txt"; then fail "the station showed a message"; fi

store="$c/Program Files/ClearCanvas/ClearCanvas Workstation/filestore"
mapfile -t studies < <(find "$store" -mindepth 1 -maxdepth 1 -type d)
[ "${#studies[@]}" = 1 ] || fail "expected one study folder in the file store: $(ls "$store" 2>&1)"
mapfile -t images < <(find "${studies[0]}" -name '*.dcm')
[ "${#images[@]}" = 1 ] || fail "expected one image in the study folder: $(ls "${studies[0]}")"
dump="$(dcmdump "${images[0]}")"
check() { grep -Eq "$2.*$1|$1.*$2" <<< "$dump" || fail "dcmdump shows no $1 $2:
$dump"; }
check PatientSpeciesDescription '\[Dog\]'
check PatientBreedDescription '\[Labrador\]'
check ResponsiblePerson '\[Smith\^John\]'
check ResponsiblePersonRole '\[OWNER\]'
check ' PatientID' '\[000001000004\]'
check PatientName '\[Smith\^Rex & <Jr>\]'
check PatientSexNeutered '\[ALTERED\]'
check InstitutionName '\[Elm & Oak Vets\]'
check SpecificCharacterSet '\[ISO_IR 192\]'
check BodyPartExamined '\[CHEST\]'
check ' KVP' "\\[$kvp\\]"
check ExposureInuAs '\[[0-9]+\]'
check Modality '\[DX\]'
verdict="$(dciodvfy "${images[0]}" 2>&1)"
if grep -q '^Error' <<< "$verdict"; then fail "dciodvfy: $verdict"; fi

python3 - "${studies[0]}/studyXml.xml" <<'PY' || fail "studyXml.xml: $(cat "${studies[0]}/studyXml.xml")"
import sys, xml.dom.minidom
text = open(sys.argv[1], encoding='utf-8').read()
xml.dom.minidom.parseString(text)
line = next(l for l in text.splitlines() if 'Tag="00100020" VR="LO">' in l)
def value(marker, n):
    at = line.index(marker) + len(marker)
    return line[at:at + n]
assert value('Tag="00100020" VR="LO">', 6) == '000001'
assert len(value('Tag="00080020" VR="DA">', 8)) == 8
assert value('Tag="00081030" VR="LO">', 35).startswith('Dog:Rex &amp; &lt;Jr&gt;:Thorax</')
PY
grep -q 'OWNER' "$inst/lastuser.txt" || fail "lastuser.txt lost the owner"
echo "the records edition wrote the study header and filed a veterinary DICOM result into the file store"
