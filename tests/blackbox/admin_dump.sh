#!/usr/bin/env bash
# orvexa-admin dump against a CSV worked out here, independently, from the
# table's bytes: fields of every type and of widths on both sides of 16, 32
# and 64 bytes, values that need quotes, numbers padded both ways or made of
# asterisks, unknown logicals, deleted rows, and more rows than are read at
# once. A damaged table gives its fault and no CSV.
. "$(dirname "$0")/wait.bash"
blackbox "$1"

python3 - "$root" <<'PY'
import random, struct, sys
root = sys.argv[1]
fields = [('FLAG', 'C', 1, 0), ('CODE', 'C', 16, 0), ('NAME', 'C', 17, 0), ('SPECIES', 'C', 20, 0),
          ('KVP', 'N', 10, 2), ('MAS', 'F', 8, 0), ('GRID', 'L', 1, 0), ('BORN', 'D', 8, 0),
          ('NOTES', 'M', 10, 0), ('ADD1', 'C', 32, 0), ('ADD2', 'C', 33, 0), ('WIDE', 'C', 64, 0),
          ('WIDER', 'C', 65, 0), ('REMARK', 'C', 254, 0)]
length = 1 + sum(f[2] for f in fields)

def header(count):
    h = bytearray(32)
    h[0] = 0x83
    struct.pack_into('<IHH', h, 4, count, 32 * (len(fields) + 1) + 1, length)
    for name, kind, width, decimals in fields:
        d = bytearray(32)
        d[:len(name)] = name.encode()
        d[11], d[16], d[17] = ord(kind), width, decimals
        h += d
    return h + b'\r'

# Hand-picked rows first: (deleted, {field: stored bytes}); the rest blank.
picked = [
    (False, {'CODE': b'plain', 'KVP': b'     12.50', 'MAS': b'     100', 'GRID': b'T', 'BORN': b'20240102'}),
    (True, {'NAME': b'  lead blanks', 'KVP': b'**********', 'GRID': b'?', 'NOTES': b'0000000012'}),
    (False, {'CODE': b'a,b', 'NAME': b'say "hi"', 'SPECIES': b'two\r\nlines', 'MAS': b'  *  3'}),
    (False, {'WIDE': b'x' * 63 + b',', 'WIDER': b'y' * 65, 'REMARK': b'z' * 253 + b'"'}),
    (False, {'ADD1': b' ' * 31 + b'q', 'ADD2': b'"' * 33, 'KVP': b'-1', 'FLAG': b','}),
]
rnd = random.Random(25)
alphabet = b'abcXYZ019 ' * 6 + b',"\r\n*?\t\xe9'
def random_value(kind, width):
    if kind == 'L':
        return bytes([rnd.choice(b'TFYN? ')])
    if kind in 'NF' and rnd.random() < 0.1:
        return b'*' * width
    n = rnd.choice([0, 1, width // 2, width - 1, width])
    v = bytes(rnd.choice(alphabet) for _ in range(n))
    return v.rjust(width) if kind in 'NF' and rnd.random() < 0.5 else v
rows = [(d, {name: v for name, v in r.items()}) for d, r in picked]
for _ in range(2500):
    rows.append((rnd.random() < 0.1, {name: random_value(kind, width) for name, kind, width, _ in fields}))

def stored(deleted, values):
    return (b'*' if deleted else b' ') + b''.join(values.get(name, b'').ljust(width)[:width]
                                                 for name, _, width, _ in fields)
records = [stored(d, v) for d, v in rows]
with open(root + '/mixed.dbf', 'wb') as f:
    f.write(header(len(records)) + b''.join(records) + b'\x1a')

# The CSV: values lose their trailing blanks; numbers also their leading ones,
# and a number of asterisks or a logical "?" is blank; a value holding a comma,
# a quote or a line break is quoted, its quotes doubled.
def value(kind, raw):
    if kind == 'L' and raw == b'?':
        return b''
    v = raw.rstrip(b' ')
    if kind in 'NF':
        v = v.lstrip(b' ')
        if v and v.strip(b'*') == b'':
            return b''
    return v
def cell(v):
    return b'"' + v.replace(b'"', b'""') + b'"' if any(c in v for c in b',"\r\n') else v
out = [b','.join(name.encode() for name, *_ in fields) + b',DELETED\n']
for r in records:
    at, cells = 1, []
    for _, kind, width, _ in fields:
        cells.append(cell(value(kind, r[at:at + width])))
        at += width
    out.append(b','.join(cells) + b',' + (b'*' if r[0:1] == b'*' else b'') + b'\n')
with open(root + '/expected.csv', 'wb') as f:
    f.write(b''.join(out))
with open(root + '/cut.dbf', 'wb') as f:
    f.write(header(len(records)) + b''.join(records[:10]))
PY

"$bin/orvexa-admin" dump "$root/mixed.dbf" > "$root/mixed.csv" || fail "the dump failed"
# The hand-picked rows as they must read, whatever the working-out above says.
for line in ',plain,,,12.50,100,T,20240102,,,,,,,' ',,  lead blanks,,,,,,0000000012,,,,,,*' \
  '",",,,,-1,,,,,                               q,"'"$(printf '"%.0s' {1..66})"'",,,,'; do
  grep -qxF -- "$line" "$root/mixed.csv" || fail "no line $line in the dump"
done
cmp "$root/expected.csv" "$root/mixed.csv" || fail "the dump differs from the table:
$(diff "$root/expected.csv" "$root/mixed.csv" | cat -A | head -20)"
# The same rows through the name without extension, in capitals.
"$bin/orvexa-admin" dump "$root/MIXED" | cmp -s - "$root/expected.csv" || fail "MIXED did not dump mixed.dbf"

status=0
"$bin/orvexa-admin" dump "$root/cut.dbf" > "$root/cut.csv" 2> "$root/err.txt" || status=$?
[ "$status" = 1 ] || fail "a cut table: exit status $status"
grep -qF "$root/cut.dbf: the header counts 2505 records but the file holds only 10" "$root/err.txt" ||
  fail "a cut table: $(cat "$root/err.txt")"
[ ! -s "$root/cut.csv" ] || fail "a cut table gave CSV: $(head -c 300 "$root/cut.csv")"
echo "orvexa-admin dump writes every row of a table as the CSV its bytes make"
