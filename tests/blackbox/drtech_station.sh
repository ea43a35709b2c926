#!/usr/bin/env bash
# A DRTech panel's capture program beside the station on an X display (its
# own Xvfb, no window manager): reading the settings starts the program (the
# orvexa-sim stand-in in the installation folder), whose three window
# messages appear in the station's message list and whose .IMG image the
# watcher takes; as the station ends, the program gets "S" and "F" and a
# close request. ClientMessages of any other content, sent to the station
# meanwhile, change nothing.
set -euo pipefail
if [ -z "${ORVEXA_OWN_XVFB:-}" ]; then
  exec env ORVEXA_OWN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
pid=""
# The panel stand-in ends with the close request, or with the display.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$root"' EXIT
export ORVEXA_ROOT="$root" ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=xcb ORVEXA_VIEW_DUMP="$root/view.txt"
fail() { echo "FAIL: $*"; for f in stderr.txt logs/drtech.log calls.txt view.txt; do echo "== $f"; cat "$root/$f" 2>/dev/null || true; done; exit 1; }
. "$here/wait.bash"

"$bin/orvexa-admin" init bob > /dev/null
c="$root/drive_c"
crlf() { printf '%s\r\n' "$@"; }
crlf "[dr_present]" "YES" "[capdevice]" "DRTech 810" "[dr_delay]" "200" > "$c/orvex/bob/orvex.ini"
"$bin/orvexa-sim" place --root "$root" --logs "$root/logs" > /dev/null

log="$root/calls.txt"
for s in "$c/program files/imagej"/*.bat; do
  cat > "$s" <<SCRIPT
#!/bin/sh
printf '%s' "$(basename "$s")" >> '$log'
for a in "\$@"; do printf ' [%s]' "\$a" >> '$log'; done
printf '\n' >> '$log'
SCRIPT
done

"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
messages() { [ "$(grep '^memo_drtech ' "$root/view.txt" 2>/dev/null | tr '\n' ';')" = \
  "memo_drtech Switch On;memo_drtech Switch Off;memo_drtech Image Captured;" ]; }
wait_for "$pid" 30 "the panel's three messages in the list" messages
grep -q '^sent 0xC002$' "$root/logs/drtech.log" || fail "the stand-in did not send its messages"
wait_for "$pid" 30 "the panel image's processing script" grep -qs '^ij_img\.bat \[DRIMG0001' "$log"

# Other content from another client: unknown numbers, a foreign type, garbage.
python3 - "$(xdotool search --name '^Orvexa Image Processing$' | head -n1)" <<'PY' || fail "the foreign messages could not be sent"
# xdotool sends no client messages: libxcb through ctypes does.
import ctypes, ctypes.util, struct, sys
xcb = ctypes.CDLL(ctypes.util.find_library("xcb"))
xcb.xcb_connect.restype = ctypes.c_void_p
xcb.xcb_intern_atom.restype = ctypes.c_uint32
xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(ctypes.c_uint32 * 3)
c = ctypes.c_void_p(xcb.xcb_connect(None, None))
def atom(name):
    cookie = xcb.xcb_intern_atom(c, 0, len(name), name)
    r = xcb.xcb_intern_atom_reply(c, ctypes.c_uint32(cookie), None)
    return r.contents[2]
win = int(sys.argv[1])
mine = atom(b"ORVEXA_PANEL_MESSAGE")
other = atom(b"SOMETHING_ELSE")
def send(fmt, typ, words):
    data = struct.pack("<BBHII", 33, fmt, 0, win, typ) + struct.pack("<5I", *words)
    xcb.xcb_send_event(c, 0, win, 0, data)
send(32, mine, [0xC003, 0, 0, 0, 0])
send(32, mine, [0xFFFFFFFF, 1, 2, 3, 4])
send(8, mine, [0xC000, 0, 0, 0, 0])
send(32, other, [0xC000, 0, 0, 0, 0])
send(16, 0, [0xDEADBEEF] * 5)
# Then a real one on the same connection, so it arrives after all the others.
send(32, mine, [0xC001, 0, 0, 0, 0])
xcb.xcb_flush(c)
xcb.xcb_disconnect(c)
PY
four() { [ "$(grep '^memo_drtech ' "$root/view.txt" | tail -n1)" = "memo_drtech Switch Off" ]; }
wait_for "$pid" 30 "the message sent after the foreign ones" four
[ "$(grep -c '^memo_drtech ' "$root/view.txt")" = 4 ] || fail "a foreign message reached the list"

kill -TERM "$pid"
wait_exit "$pid" 30 "the station did not close on SIGTERM"
pid=""
wait_for $$ 10 "the close request at the panel program" grep -qs '^close$' "$root/logs/drtech.log"
keys="$(grep '^key ' "$root/logs/drtech.log" | tr '\n' ';')"
[ "$keys" = "key S;key F;" ] || fail "keys at the panel program: $keys"
grep -E '^Orvexa Image Processing:' "$root/stderr.txt" && fail "the station showed a message"
echo "the DRTech stand-in's messages reached the list; at the end it got: $keys close"
