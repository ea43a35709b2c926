#!/usr/bin/env bash
# orvexa-admin report USER FILE.pdf: the PDF's text has the heading, the user
# line and one line per technique row in the chart's order (species, region,
# TE_ORDER as stored); names that are not users and a folder that is not
# there are refused, leaving no file.
. "$(dirname "$0")/wait.bash"
blackbox "$1"
command -v pdftotext > /dev/null || { echo "SKIP: pdftotext (poppler-utils) missing"; exit 0; }
export ORVEXA_ROOT="$root"

"$bin/orvexa-admin" init > /dev/null
"$bin/orvexa-admin" report default "$root/chart.pdf" > /dev/null 2>&1 || fail "report failed"
pdftotext -layout "$root/chart.pdf" "$root/chart.txt"
grep -q '^ *Technique Chart *$' "$root/chart.txt" || fail "no heading"
grep -Eq '^ *User: +default *$' "$root/chart.txt" || fail "no user line"

# The rows as stored, in the chart's order, against the report's lines.
"$bin/orvexa-admin" dump "$root/drive_c/orvex/default/tech.dbf" > "$root/tech.csv"
python3 - "$root/tech.csv" "$root/chart.txt" <<'PY'
import csv, re, sys
rows = [r for r in csv.DictReader(open(sys.argv[1])) if r["DELETED"] != "*"]
rows.sort(key=lambda r: (r["SPECIES"].ljust(20), r["REGION"].ljust(20), r["TE_ORDER"].ljust(2)))
want = [" ".join([r["SPECIES"], r["REGION"], r["SIZE"], r["KVP"], r["MA"], r["TIME"], r["MAS"].strip()]) for r in rows]
lines = [re.sub(r"\s+", " ", l).strip() for l in open(sys.argv[2]) if l.strip()]
got = [l for l in lines if l not in ("Technique Chart",) and not l.startswith("User:") and not l.startswith("Species ")]
if got != want:
    print("FAIL: report lines differ from the chart", file=sys.stderr)
    for g, w in zip(got, want):
        if g != w: print("  got  %r\n  want %r" % (g, w), file=sys.stderr); break
    print("  %d lines, %d rows" % (len(got), len(want)), file=sys.stderr)
    sys.exit(1)
PY

for name in '../default' '.hidden' 'a/b' 'nobody'; do
  "$bin/orvexa-admin" report "$name" "$root/bad.pdf" 2> "$root/err.txt" && fail "accepted \"$name\""
  [ -s "$root/err.txt" ] || fail "no message for \"$name\""
done
"$bin/orvexa-admin" report default "$root/missing/chart.pdf" 2> "$root/err.txt" && fail "wrote into a missing folder"
grep -q 'does not exist' "$root/err.txt" || fail "message: $(cat "$root/err.txt")"
[ ! -e "$root/bad.pdf" ] || fail "a refused report left a file"
grep -q '\.part' <<< "$(ls -A "$root")" && fail "a temporary was left"
echo "ok"
