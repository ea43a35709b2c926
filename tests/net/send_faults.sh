#!/usr/bin/env bash
# orvexa-send's faults against peers that misbehave on purpose: a failure
# status (the image goes to "failed" with the status beside it; the peer's
# comment, line breaks and all, stays one line there and on stderr), out of
# resources (it waits), "sent" as a link elsewhere (nothing sent, nothing
# touched there), a peer that never answers the image or the
# association (time-outs), two senders at once (one sends, every image
# arrives once), a sender killed at random moments (nothing lost), a full
# disk while queueing (no image, no temporary, a clear message), and a file
# no PACS can take refused when it is queued (one line, nothing queued).
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; [ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; for f in "$root"/*.err; do echo "== $f"; cat "$f"; done 2>/dev/null; exit 1; }
. "$here/../blackbox/wait.bash"
. "$here/peers.bash"
fake="$bin/fake-store-scp"
send() { "$bin/orvexa-send" --config "$root/$1.ini" --outbox "$root/$1" "${@:2}"; }
# peer NAME ARGS...: a fake peer on a free port with settings NAME.ini
peer() {
  local name=$1 port
  port=$(free_port)
  shift
  "$fake" --port "$port" --log "$root/$name.log" "$@" &
  pids+=($!)
  write_settings "$root/$name.ini" "$port"
  wait_for "${pids[-1]}" 20 "the fake peer" listening "$port"
}
make_result "$bin" "$root/a.dcm"

# --- Failure status: put aside with the status; out of resources: it waits.
peer refused --status C000
send refused --enqueue "$root/a.dcm"
send refused --once 2> "$root/refused.err" || fail "a refusal is no sender fault"
[ -f "$root/refused/failed/a.dcm" ] || fail "the refused image is not in failed"
grep -q "^Status: C000" "$root/refused/failed/a.dcm.txt" || fail "side file: $(cat "$root/refused/failed/a.dcm.txt")"
grep -q "refused the image" "$root/refused.err" || fail "the refusal is not told"
# A refusal whose Error Comment would forge 2,070 reason lines: the reason
# keeps its four lines, the refusal is told in one line, cut to a sane length.
forged=$(for i in $(seq 1 2070); do printf 'x\r\nWhy: forged %s' "$i"; done)
peer forged --status C000 --comment $'\x1b[2J'"$forged"
send forged --enqueue "$root/a.dcm"
send forged --once 2> "$root/forged.err" || fail "a refusal is no sender fault"
reason="$root/forged/failed/a.dcm.txt"
[ "$(grep -c '^Why:' "$reason")" = 1 ] && [ "$(wc -l < "$reason")" = 4 ] || fail "reason: $(head -c 600 "$reason")"
tr -d '\r' < "$reason" | grep -q "^Why: .*; the peer says: \[2Jx Why: forged 1x Why: forged 2x .*\.\.\.$" ||
  fail "reason: $(head -c 600 "$reason")"
[ "$(wc -l < "$root/forged.err")" = 1 ] && [ "$(wc -c < "$root/forged.err")" -lt 1500 ] ||
  fail "told: $(head -c 600 "$root/forged.err")"
! grep -q $'\x1b' "$reason" "$root/forged.err" || fail "the escape reached the reason or the terminal"
peer busy --status A700
send busy --enqueue "$root/a.dcm"
send busy --once 2> "$root/busy.err" && fail "out of resources should stop the pass"
[ "$(count_files "$root/busy")" = 1 ] || fail "the image should wait"

# --- "sent" as a link to someone's folder: nothing is sent, moved or deleted
# there; told once; the image waits.
peer linked --status 0000
mkdir -p "$root/theirs" "$root/linked"
touch -d '20 days ago' "$root/theirs/old.txt"
ln -s "$root/theirs" "$root/linked/sent"
send linked --enqueue "$root/a.dcm"
send linked --once 2> "$root/linked.err" && fail "a sent folder that is a link should stop the pass"
[ "$(wc -l < "$root/linked.err")" = 1 ] && grep -q '"sent" in the outbox is a link, not a folder: no image is sent' \
  "$root/linked.err" || fail "linked: $(cat "$root/linked.err")"
[ "$(count_files "$root/linked")" = 1 ] && [ ! -s "$root/linked.log" ] || fail "the image should wait, unsent"
[ "$(ls -A "$root/theirs")" = old.txt ] || fail "their folder changed: $(ls -A "$root/theirs")"

# --- Time-outs: the image is never answered; the association is never answered.
DIMSE_S=2 peer silent --silent
send silent --enqueue "$root/a.dcm"
send silent --once 2> "$root/silent.err" && fail "a silent peer should stop the pass"
grep -q "Timed out" "$root/silent.err" || fail "the time-out is not told"
[ "$(count_files "$root/silent")" = 1 ] || fail "the image should wait"
mute_port=$(free_port)
python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8)
conns = []
while True:
    c, _ = s.accept(); conns.append(c)' "$mute_port" &
pids+=($!)
wait_for "${pids[-1]}" 20 "the mute peer" listening "$mute_port"
ACSE_S=2 write_settings "$root/mute.ini" "$mute_port"
send mute --echo 2> "$root/mute.err" && fail "echo to a mute peer"
grep -q "^Timed out" "$root/mute.err" || fail "association time-out: $(cat "$root/mute.err")"

# --- Two senders at once: one sends, the other ends; every image arrives once.
peer two --status 0000
two_peer=${pids[-1]}
for i in $(seq 1 12); do cp "$root/a.dcm" "$root/x$i.dcm"; dcmodify -q -gin "$root/x$i.dcm"; done
for i in $(seq 1 12); do send two --enqueue "$root/x$i.dcm"; done
"$bin/orvexa-send" --config "$root/two.ini" --outbox "$root/two" 2> "$root/two1.err" & s1=$!; pids+=($s1)
"$bin/orvexa-send" --config "$root/two.ini" --outbox "$root/two" 2> "$root/two2.err" & s2=$!; pids+=($s2)
wait_for "$two_peer" 60 "twelve images sent" has_files "$root/two/sent" 12
grep -q "another sender" "$root/two1.err" "$root/two2.err" || fail "one of the senders should have ended"
[ "$(wc -l < "$root/two.log")" = 12 ] || fail "received $(wc -l < "$root/two.log") times, want 12"
[ "$(sort -u "$root/two.log" | wc -l)" = 12 ] || fail "an image arrived twice"
kill "$s1" "$s2" 2>/dev/null || true

# --- Killed at random moments: nothing lost; a resend only for the image in flight.
peer kill --status 0000
for i in $(seq 1 12); do send kill --enqueue "$root/x$i.dcm"; done
kills=0
while [ "$(count_files "$root/kill/sent")" -lt 12 ] && [ $kills -lt 6 ]; do
  "$bin/orvexa-send" --config "$root/kill.ini" --outbox "$root/kill" 2>> "$root/kill.err" & k=$!; pids+=($k)
  before=$(lines_of "$root/kill.log")
  wait_for "$k" 30 "one more image received" lines_above "$root/kill.log" "$before"
  kill -9 "$k"; wait "$k" 2>/dev/null || true
  kills=$((kills + 1))
done
send kill --once 2>> "$root/kill.err" || fail "the last run"
[ "$(count_files "$root/kill/sent")" = 12 ] || fail "sent: $(count_files "$root/kill/sent") of 12"
[ "$(count_files "$root/kill")" = 0 ] || fail "images still wait"
[ "$(sort -u "$root/kill.log" | wc -l)" = 12 ] || fail "an image never arrived"
extra=$(( $(wc -l < "$root/kill.log") - 12 ))
[ $extra -le $kills ] || fail "$extra resends for $kills kills"

# --- A full disk while queueing: a clear message, nothing queued, no temporary.
mkdir -p "$root/full"
if prlimit --fsize=4096 true 2>/dev/null; then
  set +e
  prlimit --fsize=4096 "$bin/orvexa-send" --config "$root/two.ini" --outbox "$root/full" --enqueue "$root/a.dcm" \
    2> "$root/full.err"
  rc=$?
  set -e
  [ $rc = 3 ] || fail "a full disk should give status 3, got $rc"
  grep -q "cannot be queued" "$root/full.err" || fail "the full disk is not told"
  [ -z "$(ls -A "$root/full")" ] || fail "the outbox should be empty: $(ls -A "$root/full")"
fi
# --- Not a result the PACS can take: refused at the door, not later in "failed".
printf 'BM not really a bitmap' > "$root/dental.bmp"
cp "$root/a.dcm" "$root/no-uid.dcm"
dcmodify -q -nb -ea "(0008,0018)" "$root/no-uid.dcm"
for f in dental.bmp no-uid.dcm; do
  set +e
  "$bin/orvexa-send" --config "$root/two.ini" --outbox "$root/door" --enqueue "$root/$f" 2> "$root/door.err"
  rc=$?
  set -e
  [ $rc = 2 ] || fail "$f: status $rc, want 2"
  [ "$(wc -l < "$root/door.err")" = 1 ] && grep -q "^orvexa-send: $root/$f is not queued for the PACS: " \
    "$root/door.err" || fail "$f: $(cat "$root/door.err")"
  [ -z "$(ls -A "$root/door" 2>/dev/null)" ] || fail "$f: the outbox should be empty: $(ls -A "$root/door")"
done
echo "ok"
