#!/usr/bin/env bash
# The station started unattended on an installation whose lastuser.txt names
# bob with lower-case keys: SIGTERM closes it through the close path and
# leaves lastuser.txt naming bob, every key upper-case and in order.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
"$here/../../scripts/demo-install" "$root" "$bin"
inst="$root/drive_c/orvex"
printf 'bob\r\n[isoadj]\r\n5\r\n[kvpadj]\r\n2\r\n[imagepro]\r\nNO\r\n[crvolt]\r\n900\r\n' > "$inst/lastuser.txt"

export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
import="$root/drive_c/orvd/import"
leftover_result "$import"
"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 30 "the station's start-up clean-up" leftover_gone "$import"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
if [ "$rc" -ne 0 ]; then echo "acqdesk exited with $rc"; cat "$root/stderr.txt"; exit 1; fi
# Message boxes of an unattended station are lines "caption: text" on stderr.
if grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt"; then echo "unexpected messages"; exit 1; fi

python3 - "$inst/lastuser.txt" <<'CHECK'
import re, sys
data = open(sys.argv[1], "rb").read().decode()
want = (r"bob\r\n\[ISOADJ\]\r\n5\r\n\[KVPADJ\]\r\n2\r\n\[WIDTH\]\r\n\d+\r\n\[HEIGHT\]\r\n\d+\r\n"
        r"\[LEFT\]\r\n-?\d+\r\n\[TOP\]\r\n-?\d+\r\n\[IMAGEPRO\]\r\nNO\r\n\[CRVOLT\]\r\n900\r\n")
if not re.fullmatch(want, data):
    sys.exit("lastuser.txt is not as expected: " + repr(data))
CHECK
# bob's lastset.txt was written too.
test -f "$inst/bob/lastset.txt"
echo "lastuser.txt written on SIGTERM as expected"
