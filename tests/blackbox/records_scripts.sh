#!/usr/bin/env bash
# Every file type the records edition takes, through the scripts an
# orvexa-admin installation of that edition gives it, started as the station
# starts them (the script its watcher picks for the type, the image name and
# sixteen recipe values): each ends as "<name>.dcm" in the import folder, the
# result the station waits for, a DICOM object of the animal in the study
# header, and the export script files it into the viewer's file store.
. "$(dirname "$0")/wait.bash"
blackbox "$1" err.txt
export ORVEXA_ROOT="$root"
for tool in cjpeg dcmftest dcmdump; do command -v "$tool" > /dev/null || fail "$tool is missing (scripts/bootstrap)"; done

"$bin/orvexa-admin" --edition records init > /dev/null
c="$root/drive_c"
ij="$c/Program Files/ImageJ"
import="$c/orvd/import" store="$c/Program Files/ClearCanvas/ClearCanvas Workstation/filestore"
[ -f "$ij/ij_bmp.bat" ] || fail "no scripts in $ij: $(ls "$c" "$c/Program Files" 2>&1)"
# The study header as the station writes it (seventeen lines).
printf '%s\r\n' 'patname|Smith^John' 'patid|000001' 'animalid|000004' 'patdob|20190302' 'studydt|3/14/2026' \
  'species|Dog' 'breed|Labrador' 'region|THORAX' 'studydesc|Dog:Rex:Thorax' 'kvp|64' 'mas|4.0' 'doctor|Jones' \
  'clinic|Elm Vets' 'pixelspacing|0.06172\0.06172' 'modality|DX' 'neutered|ALTERED' 'sex|M' > "$c/orvd/header/dcmhead.txt"

# A 24-bit bitmap like the dental sensor's, a JPEG picture made from it, and
# an uncompressed video of three such frames.
python3 - "$root/sample.bmp" "$root/sample.avi" <<'PY'
import struct, sys
w, h = 64, 48
row = b''.join(bytes(((x * 4) % 256, (x * 2 + 40) % 256, 90)) for x in range(w))
pixels = row * h
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
head = b'BM' + struct.pack('<IHHI', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
open(sys.argv[1], 'wb').write(head + info + pixels)
def chunk(cid, data):
    return cid + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')
def lst(kind, content):
    return chunk(b'LIST', kind + content)
strh = b'vids' + b'DIB ' + bytes(48)
hdrl = lst(b'hdrl', chunk(b'avih', bytes(56)) + lst(b'strl', chunk(b'strh', strh) + chunk(b'strf', info)))
movi = lst(b'movi', b''.join(chunk(b'00db', pixels) for _ in range(3)))
open(sys.argv[2], 'wb').write(chunk(b'RIFF', b'AVI ' + hdrl + movi))
PY
v='_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N'

# name | delivered file | the script the records watcher runs for it
while IFS='|' read -r name file script; do
  case "$file" in
    *.bmp) cp "$root/sample.bmp" "$import/$file" ;;
    *.avi) cp "$root/sample.avi" "$import/$file" ;;
    *.jpg) cjpeg -quality 90 "$root/sample.bmp" > "$import/$file" ;;
    *.xyz) "$here/../../scripts/make-sample-xyz" "$import/$file" ;;
  esac
  line="$name$v"
  [ "$script" = cc_xyz.bat ] && line="$name${v}_1200_1000_H 20260314101500 $name"
  st=0
  # shellcheck disable=SC2086  # the CR line is three arguments
  timeout 60 /bin/sh "$ij/$script" $line 2> "$root/err.txt" || st=$?
  [ "$st" = 0 ] || fail "$script on $file exited $st"
  result="$import/$name.dcm"
  [ -f "$result" ] || fail "$script on $file left no $name.dcm: $(ls "$import")"
  grep -q '^yes:' <<< "$(dcmftest "$result")" || fail "$name.dcm is not a DICOM file"
  grep -q '(0010,0020) LO \[000001000004\]' <<< "$(dcmdump "$result")" || fail "$name.dcm is not the header's animal"
  before=$({ find "$store" -name '*.dcm' 2> /dev/null || true; } | wc -l)
  timeout 60 /bin/sh "$ij/cc_dcm.bat" "$name" 2> "$root/err.txt" || fail "cc_dcm.bat $name exited $?"
  [ "$(find "$store" -name '*.dcm' | wc -l)" = $((before + 1)) ] || fail "$name.dcm was not filed into the file store"
  timeout 60 /bin/sh "$ij/ij_del.bat" "$name" 2> "$root/err.txt" || fail "ij_del.bat $name exited $?"
done <<'CASES'
dental|dental.bmp|ij_bmp.bat
photo|photo.jpg|cc_jpg.bat
plate|plate.xyz|cc_xyz.bat
fluoro|fluoro.avi|cc_avi.bat
still|still.avi|cc_avinopro.bat
CASES
[ -z "$(ls -A "$import")" ] || fail "left in the import folder: $(ls -A "$import")"
echo "every file type of the records edition became a DICOM result filed into the file store"
