#!/usr/bin/env bash
# orvexa-sim gxr as a peer: console values come back clamped to its limits,
# a prep is answered with status 1 then 3, an exposure with 7, 15 and 0, a
# cancel with 0; a datagram that is not the station's is logged as bad and
# answered with nothing. A port of its own keeps it clear of the station runs.
. "$(dirname "$0")/wait.bash"
blackbox "$1" sim.txt

port=5300
"$bin/orvexa-sim" gxr --port "$port" --prep-ms 100 --expose-ms 50 --kv 40-100 --ma-max 12 > "$root/sim.txt" 2>&1 &
sim=$!
wait_for "$sim" 10 "the simulator" grep -qs "listening on 127.0.0.1:$port" "$root/sim.txt"

python3 - "$port" > "$root/answers.txt" <<'PY' || fail "the peer script failed"
import functools, socket, sys
port = int(sys.argv[1])
def datagram(b3, b4, b5=0, b6=0):
    b = [0xF0, 0x0A, 0x01, b3, b4, b5, b6, 0, 0, 0, 0, 0]
    b.append(functools.reduce(lambda x, y: x ^ y, b[2:12]))
    b.append(0x0F)
    return bytes(b)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(5)
def ask(d, answers):
    s.sendto(d, ("127.0.0.1", port))
    for _ in range(answers):
        r = s.recv(100)
        print(" ".join("%02X" % x for x in r))
ask(datagram(0x0A, 120, 16, 20), 1)
ask(datagram(0x5F, 1), 2)
ask(datagram(0x5F, 2), 3)
ask(datagram(0x5F, 3), 1)
s.sendto(b"\x01\x02\x03", ("127.0.0.1", port))
s.settimeout(0.5)
try:
    print("unexpected answer", s.recv(100).hex())
except socket.timeout:
    pass
PY

expected="F0 0A 01 C9 64 0C 14 00 00 00 00 00 B4 0F
F0 0A 01 F0 01 00 00 00 00 00 00 00 F0 0F
F0 0A 01 F0 03 00 00 00 00 00 00 00 F2 0F
F0 0A 01 F0 07 00 00 00 00 00 00 00 F6 0F
F0 0A 01 F0 0F 00 00 00 00 00 00 00 FE 0F
F0 0A 01 F0 00 00 00 00 00 00 00 00 F1 0F
F0 0A 01 F0 00 00 00 00 00 00 00 00 F1 0F"
[ "$(cat "$root/answers.txt")" = "$expected" ] || fail "answers:
$(cat "$root/answers.txt")
expected:
$expected"
wait_for "$sim" 10 "the bad datagram in the log" grep -qs '^<- 01 02 03  bad datagram$' "$root/sim.txt"
grep -q '^<- F0 0A 01 0A 78 10 14 00 00 00 00 00 77 0F  console 120 kVp, mA step 16, time step 20$' "$root/sim.txt" ||
  fail "the console datagram is not logged in hex"
kill "$sim"
wait "$sim" 2>/dev/null || true
sim=""
echo "orvexa-sim gxr answered as the interface program does"
