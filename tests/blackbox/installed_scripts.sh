#!/usr/bin/env bash
# The installed scripts with the real processing tool: acqdesk (offscreen,
# unattended, AutoClose) on an orvexa-admin installation takes a delivered
# AllPro plate image, and the export leaves the processed TIFF and a DICOM
# file that DCMTK accepts in the images folder; the clean-up empties the
# import folder. Links planted at the export's destinations, pointing out of
# the installation, are replaced by the exported files, and the files they
# pointed to are left as they were.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen

"$bin/orvexa-admin" init alice > /dev/null
c="$root/drive_c"
printf '[autoclose]\r\nYES\r\n[rotate]\r\n90\r\n[cr_present]\r\nYES\r\n[cr_delay]\r\n200\r\n' > "$c/orvex/alice/orvex.ini"
mkdir "$root/outside"
for ext in tif dcm; do
  printf 'not yours' > "$root/outside/victim.$ext"
  ln -s "$root/outside/victim.$ext" "$c/orvd/images/plate 1.$ext"
done

take_image "$c/orvd/import" "plate 1" "$bin/acqdesk"

tif="$c/orvd/images/plate 1.tif"
dcm="$c/orvd/images/plate 1.dcm"
for ext in tif dcm; do
  [ "$(cat "$root/outside/victim.$ext")" = 'not yours' ] || fail "the export wrote through the link to outside/victim.$ext"
  [ -L "$c/orvd/images/plate 1.$ext" ] && fail "the link at plate 1.$ext is still there"
done
[ -f "$tif" ] || fail "no exported TIFF: $(ls "$c/orvd/images")"
python3 - "$tif" <<'PY' || fail "the TIFF is not the turned 16-bit result"
import struct, sys
d = open(sys.argv[1], "rb").read()
assert d[:4] == b"II*\x00", "not a little-endian TIFF"
off = struct.unpack_from("<I", d, 4)[0]
n = struct.unpack_from("<H", d, off)[0]
tags = {}
for i in range(n):
    tag, typ, cnt, val = struct.unpack_from("<HHII", d, off + 2 + 12 * i)
    tags[tag] = val & 0xFFFF if typ == 3 else val
assert (tags[256], tags[257]) == (1000, 1200), (tags[256], tags[257])  # turned by 90 degrees
assert tags[258] == 16 and tags.get(277, 1) == 1
PY
grep -q '^yes:' <<< "$(dcmftest "$dcm")" || fail "dcmftest refuses $dcm"
grep -q '(0008,0060) CS \[CR\]' <<< "$(dcmdump "$dcm")" || fail "not a CR image (a plate scanner's)"
[ -z "$(ls -A "$c/orvd/import")" ] || fail "left in the import folder: $(ls -A "$c/orvd/import")"
[ "$(LC_ALL=C ls -A "$c/orvd/images")" = "plate 1.dcm
plate 1.tif" ] || fail "the images folder holds: $(ls -A "$c/orvd/images")"
grep -q '^ORIG-.*\.xyz$' <<< "$(ls "$c/orvd/backup")" || fail "no backup"
echo "the installed scripts processed, exported and cleaned up the plate image"
