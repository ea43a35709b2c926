#!/usr/bin/env bash
# The worklist query against peers of our own that misbehave on purpose: one
# that answers "pending" without end, as fast as it can (the query stops past
# 1000 steps; the command says so in one line and fails, and so does the
# station's Worklist button), one that answers "pending" slowly without end
# (the query's whole time, [timeouts] worklist, stops it), and one that fails
# the query with an Error Comment full of line breaks and a terminal escape
# (one line on standard error, nothing of the peer's breaks or escape left).
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; [ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; for f in "$root"/*.err; do echo "== $f"; cat "$f"; done 2>/dev/null; exit 1; }
. "$here/../blackbox/wait.bash"
. "$here/peers.bash"
# peer NAME ARGS...: a fake worklist peer on a free port with settings NAME.ini
peer() {
  local name=$1 port
  port=$(free_port)
  shift
  "$bin/fake-worklist-scp" --port "$port" --log "$root/$name.log" "$@" &
  pids+=($!)
  write_settings "$root/$name.ini" "$(free_port)" "$port"
  wait_for "${pids[-1]}" 20 "the fake worklist peer" listening "$port"
}
# ask NAME: `orvexa-send --worklist` against NAME's peer; its status in $rc.
# A query that does not end within 60 s is a failure of this test, not a wait.
ask() {
  set +e
  timeout 60 "$bin/orvexa-send" --config "$root/$1.ini" --worklist > "$root/$1.out" 2> "$root/$1.err"
  rc=$?
  set -e
  [ $rc != 124 ] || fail "$1: the query did not end"
}
one_line() { [ "$(wc -l < "$root/$1.err")" = 1 ] || fail "$1: not one line: $(cat "$root/$1.err")"; }

# --- Pending without end, fast: the step limit.
peer endless --forever
ask endless
[ $rc = 3 ] || fail "endless: status $rc, want 3"
one_line endless
grep -q "^The worklist query to \"WORKLIST\" at 127.0.0.1:[0-9]* was stopped: it answered more than 1000 steps; no step is listed$" \
  "$root/endless.err" || fail "endless: $(cat "$root/endless.err")"
[ ! -s "$root/endless.out" ] || fail "endless: steps were listed"

# The station's Worklist button runs the same query and shows the same words.
if [ -x "$bin/orvexa_ui_tests" ]; then
  QT_QPA_PLATFORM=offscreen ORVEXA_TEST_ENDLESS_WORKLIST_INI="$root/endless.ini" "$bin/orvexa_ui_tests" \
    --gtest_filter='WorklistButtonView.EndlessPeerIsStoppedAndTold' > "$root/button.err" 2>&1 ||
    fail "the station's button: $(cat "$root/button.err")"
  grep -q '^\[  PASSED  \] 1 test' "$root/button.err" || fail "the button test did not run: $(cat "$root/button.err")"
fi

# --- Pending without end, slowly: the whole time.
WORKLIST_S=2 peer slow --forever --every 300
ask slow
[ $rc = 3 ] || fail "slow: status $rc, want 3"
one_line slow
grep -q "was stopped: it was still answering after 2 s (\[timeouts\] worklist); no step is listed$" "$root/slow.err" ||
  fail "slow: $(cat "$root/slow.err")"

# --- A failure whose comment would forge lines and drive the terminal.
comment=$'the list is gone\r\nWhy: forged\n\x1b[2Jcleared'
peer failing --status C001 --comment "$comment"
ask failing
[ $rc = 3 ] || fail "failing: status $rc, want 3"
one_line failing
grep -q "answered the worklist query with status C001 (.*); the peer says: the list is gone Why: forged \[2Jcleared$" \
  "$root/failing.err" || fail "failing: $(cat -A "$root/failing.err")"
echo "ok"
