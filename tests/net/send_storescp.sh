#!/usr/bin/env bash
# orvexa-send against DCMTK's storescp: a queue of an uncompressed result, a
# JPEG-compressed one and a file that is no DICOM object; the compressed one
# goes as it is to a peer that takes it and decompressed to one that takes
# only uncompressed images; a peer that is down at first is retried with the
# fault told once; a peer that drops the association mid-image keeps the
# image queued; C-ECHO tells refused, rejected and connected apart.
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; for f in "$root"/*.err; do echo "== $f"; cat "$f"; done 2>/dev/null; exit 1; }
. "$here/../blackbox/wait.bash"
. "$here/peers.bash"
for t in storescp dcmcjpeg dcmdump convert; do command -v $t > /dev/null || fail "$t is missing"; done

outbox="$root/outbox"
mkdir -p "$outbox" "$root/pacs" "$root/pacs2"
make_result "$bin" "$root/a.dcm"
make_result "$bin" "$root/b0.dcm"
dcmcjpeg +e1 "$root/b0.dcm" "$root/b.dcm"
printf 'not an image\n' > "$root/junk.dcm"
port=$(free_port)
write_settings "$root/network.ini" "$port"
for f in a b; do
  "$bin/orvexa-send" --config "$root/network.ini" --outbox "$outbox" --enqueue "$root/$f.dcm" || fail "enqueue $f"
done
# The junk is refused at the door, and put aside when it reaches the outbox
# by another way (a file moved back by hand).
"$bin/orvexa-send" --config "$root/network.ini" --outbox "$outbox" --enqueue "$root/junk.dcm" 2> /dev/null &&
  fail "the junk was queued"
cp "$root/junk.dcm" "$outbox/junk.dcm"
[ "$(count_files "$outbox")" = 3 ] || fail "three files should wait: $(ls -a "$outbox")"
ls -a "$outbox" | grep -q '\.part$' && fail "a temporary was left in the outbox"

# --- The peer is down: --once says so and keeps everything.
set +e
"$bin/orvexa-send" --config "$root/network.ini" --outbox "$outbox" --once 2> "$root/down.err"
rc=$?
set -e
[ $rc = 3 ] || fail "a peer that is down should give status 3, got $rc"
grep -q "Connection refused" "$root/down.err" || fail "the refusal is not told plainly"
[ "$(count_files "$outbox")" = 2 ] || fail "the two images should still wait (the junk is put aside at once)"
grep -q "not a DICOM file" "$outbox/failed/junk.dcm.txt" || fail "the junk's reason: $(cat "$outbox"/failed/*.txt)"

# --- The sender runs before the peer: one fault told, then everything sent.
"$bin/orvexa-send" --config "$root/network.ini" --outbox "$outbox" 2> "$root/sender.err" &
sender=$!
pids+=("$sender")
wait_for "$sender" 20 "the sender's first try" grep -q "cannot be reached" "$root/sender.err"
storescp --accept-all -od "$root/pacs" "$port" 2> "$root/storescp.err" &
pids+=($!)
wait_for "$sender" 60 "both images sent" has_files "$outbox/sent" 2
[ "$(count_files "$outbox")" = 0 ] || fail "images still wait"
[ "$(grep -c "cannot be reached" "$root/sender.err")" = 1 ] || fail "the fault should be told once"
grep -q "takes images again" "$root/sender.err" || fail "the recovery is not told"
[ "$(count_files "$root/pacs")" = 2 ] || fail "storescp should have two images: $(ls "$root/pacs")"
for f in a b; do
  uid=$(sop_uid "$root/$f.dcm")
  got=$(grep -l "$uid" "$root"/pacs/* 2>/dev/null | head -1) || true
  [ -n "$got" ] || fail "$f.dcm did not arrive"
  [ "$f" = b ] && { dcmdump -q -M +P 0002,0010 "$root/pacs/"*"$uid"* | grep -q "JPEGLossless" ||
    fail "the compressed image should go as it is to a peer that takes it"; }
done
kill "$sender"; wait "$sender" 2>/dev/null || true

# --- A peer that takes only uncompressed images gets the compressed one decompressed.
port2=$(free_port)
write_settings "$root/network2.ini" "$port2"
storescp -od "$root/pacs2" "$port2" 2> "$root/storescp2.err" &
pids+=($!)
wait_for "${pids[-1]}" 20 "storescp" listening "$port2"
"$bin/orvexa-send" --config "$root/network2.ini" --outbox "$root/outbox2" --enqueue "$root/b.dcm"
"$bin/orvexa-send" --config "$root/network2.ini" --outbox "$root/outbox2" --once 2> "$root/once2.err" ||
  fail "sending decompressed"
dcmdump -q -M +P 0002,0010 "$root"/pacs2/* | grep -q "LittleEndian" || fail "not sent uncompressed"

# --- A peer that drops the association during the image: it stays queued, told once.
port3=$(free_port)
write_settings "$root/network3.ini" "$port3"
storescp --abort-during -od "$root/pacs2" "$port3" 2> "$root/storescp3.err" &
pids+=($!)
wait_for "${pids[-1]}" 20 "storescp" listening "$port3"
"$bin/orvexa-send" --config "$root/network3.ini" --outbox "$root/outbox3" --enqueue "$root/a.dcm"
set +e
"$bin/orvexa-send" --config "$root/network3.ini" --outbox "$root/outbox3" --once 2> "$root/drop.err"
rc=$?
set -e
[ $rc = 3 ] || fail "a dropped association should give status 3, got $rc"
[ "$(count_files "$root/outbox3")" = 1 ] || fail "the image should still wait"
[ "$(count_files "$root/outbox3/sent")" = 0 ] || fail "nothing was sent"
[ "$(wc -l < "$root/drop.err")" = 1 ] || fail "one line for the fault: $(cat "$root/drop.err")"

# --- C-ECHO: connected, refused, rejected.
"$bin/orvexa-send" --config "$root/network2.ini" --echo > "$root/echo.out" || fail "echo to storescp"
grep -q "^Connected" "$root/echo.out" || fail "echo: $(cat "$root/echo.out")"
write_settings "$root/none.ini" "$(free_port)"
"$bin/orvexa-send" --config "$root/none.ini" --echo 2> "$root/echo.err" && fail "echo to nothing succeeded"
grep -q "^Connection refused" "$root/echo.err" || fail "echo refused: $(cat "$root/echo.err")"
port4=$(free_port)
write_settings "$root/network4.ini" "$port4"
storescp --refuse "$port4" 2> /dev/null &
pids+=($!)
wait_for "${pids[-1]}" 20 "storescp" listening "$port4"
"$bin/orvexa-send" --config "$root/network4.ini" --echo 2> "$root/echo4.err" && fail "echo to a refusing peer"
grep -q "^Association rejected.*Reason:" "$root/echo4.err" || fail "rejection: $(cat "$root/echo4.err")"
echo "ok"
