#!/usr/bin/env bash
# The station on an installation it cannot write to (the root mounted
# read-only, which stops a privileged user too): it says at start that its
# state cannot be saved, naming the file and why, and still closes cleanly on
# SIGTERM. Exit 77 (skipped) where no private read-only mount can be made.
set -uo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
logs="$(mktemp -d)"
trap 'rm -rf "$root" "$logs"' EXIT
fail() { echo "FAIL: $*"; cat "$logs/stderr.txt" 2>/dev/null; exit 1; }
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
"$bin/orvexa-admin" init > /dev/null || fail "init"
unshare -rm true 2>/dev/null || { echo "no user and mount namespace here"; exit 77; }

# In a namespace of its own: the root bound read-only onto itself, the
# station started, SIGTERM once it has told; the status goes to a file.
cat > "$logs/inner.sh" <<'INNER'
set -u
root=$1 here=$2 bin=$3 logs=$4
mount --bind "$root" "$root" && mount -o remount,ro,bind "$root" || exit 77
touch "$root/probe" 2>/dev/null && exit 77
. "$here/wait.bash"
fail() { echo "FAIL: $*"; exit 1; }
"$bin/acqdesk" > /dev/null 2> "$logs/stderr.txt" &
pid=$!
trap 'kill "$pid" 2>/dev/null' EXIT
told() { grep -q "state cannot be saved" "$logs/stderr.txt"; }
wait_for "$pid" 30 "the message that the state cannot be saved" told
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
echo "$rc" > "$logs/status"
INNER
unshare -rm bash "$logs/inner.sh" "$root" "$here" "$bin" "$logs"
ns=$?
[ "$ns" = 77 ] && { echo "the root could not be made read-only"; exit 77; }
[ "$ns" = 0 ] || fail "the run in the namespace failed ($ns)"
[ "$(cat "$logs/status")" = 0 ] || fail "acqdesk ended with $(cat "$logs/status")"
first="$(grep -E '^(Orvexa Image Processing|No Users|No Installation):' "$logs/stderr.txt" | head -n1)"
want='Orvexa Image Processing: The station'"'"'s state cannot be saved: Cannot create file "c:\orvex\lastuser.txt". Read-only file system. The user, the window and the technique in use will not be remembered when the station closes.'
[ "$first" = "$want" ] || fail "the first message was: $first"
[ ! -e "$root/drive_c/orvex/lastuser.txt" ] || fail "lastuser.txt appeared"
echo "a read-only root is told at start"
