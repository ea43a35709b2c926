#!/usr/bin/env bash
# orvexa-admin user NAME when its files cannot be written (no room): it fails
# with a message, leaves nothing in the installation folder, and the name can
# be made once there is room. Names that cannot be a user are refused.
. "$(dirname "$0")/wait.bash"
blackbox "$1"
export ORVEXA_ROOT="$root"

"$bin/orvexa-admin" init > /dev/null
inst="$root/drive_c/orvex"
before="$(ls -A "$inst")"

# Files may grow to 1 KiB only, so the starter chart cannot be written. The
# signal is ignored so the tool sees the write fail, as it would on a full disk.
rc=0
( trap '' XFSZ; ulimit -f 1; exec "$bin/orvexa-admin" user bob ) 2> "$root/err.txt" || rc=$?
[ "$rc" = 1 ] || fail "exit status $rc on a failed creation"
grep -q '"bob" was not created' "$root/err.txt" || fail "message: $(cat "$root/err.txt")"
[ "$(ls -A "$inst")" = "$before" ] || fail "left behind: $(ls -A "$inst")"

"$bin/orvexa-admin" user bob || fail "bob refused once there is room"
for f in orvex.ini species.dbf regions.dbf tech.dbf; do [ -f "$inst/bob/$f" ] || fail "bob/$f missing"; done

for name in $'line\nbreak' '.hidden' 'a/b' 'a\b' 'c:d' ''; do
  "$bin/orvexa-admin" user "$name" 2> "$root/err.txt" && fail "accepted \"$name\""
  grep -q 'is not a user name' "$root/err.txt" || fail "message for \"$name\": $(cat "$root/err.txt")"
done
[ "$(ls -A "$inst" | grep -vx bob)" = "$before" ] || fail "a refused name left: $(ls -A "$inst")"
echo "admin user: a failed creation leaves nothing, bad names are refused"
