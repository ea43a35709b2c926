#!/usr/bin/env bash
# orvexa-admin rebuild in the records edition does what the setup window's
# button does there: the chart is rebuilt and the owner and animal tables,
# which live in the installation folder, are packed too.
. "$(dirname "$0")/wait.bash"
blackbox "$1"
export ORVEXA_ROOT="$root"

"$bin/orvexa-admin" --edition records init > /dev/null
inst="$root/drive_c/vaziriz"
for f in patient.dbf animal.dbf; do [ -f "$inst/$f" ] || fail "$f missing"; done

# Two owner rows, the first marked deleted, written straight into the file.
python3 - "$inst/patient.dbf" <<'PY'
import sys, struct
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
count, hlen, rlen = struct.unpack_from('<IHH', data, 4)
assert count == 0
end = hlen
if data[end:end + 1] == b'\x1a':
    del data[end:end + 1]
rows = bytearray(b'*' + b'A' * (rlen - 1)) + bytearray(b' ' + b'B' * (rlen - 1)) + b'\x1a'
data[end:end] = rows
struct.pack_into('<I', data, 4, 2)
open(path, 'wb').write(data)
PY
rows() { python3 -c 'import sys,struct; print(struct.unpack_from("<I", open(sys.argv[1],"rb").read(), 4)[0])' "$1"; }
[ "$(rows "$inst/patient.dbf")" = 2 ] || fail "the fixture did not take"

out="$("$bin/orvexa-admin" --edition records rebuild)"
grep -q '^default: 0 orphan rows deleted, tables packed$' <<< "$out" || fail "rebuild output: $out"
grep -q 'owner and animal tables packed' <<< "$out" || fail "rebuild output: $out"
[ "$(rows "$inst/patient.dbf")" = 1 ] || fail "the owner table was not packed ($(rows "$inst/patient.dbf") rows)"
grep -q '^B' <<< "$("$bin/orvexa-admin" dump "$inst/patient.dbf")" || fail "the kept owner row is gone"
echo "admin rebuild packs the records edition's owner and animal tables"
