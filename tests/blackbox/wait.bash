# Sourced by the black-box scripts (which define `fail`): waiting for a
# condition with a deadline instead of a fixed pause, which is either too long
# or, on a loaded machine, too short.

# wait_for PID SECONDS WHAT COMMAND...
# Runs COMMAND ten times a second until it succeeds. Fails naming WHAT when
# SECONDS have passed, or at once when the program PID has ended.
wait_for() {
  local pid=$1 limit=$2 what=$3
  shift 3
  local deadline=$((SECONDS + limit))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $what"
    [ "$SECONDS" -le "$deadline" ] || fail "timed out after $limit s waiting for $what"
    sleep 0.1
  done
}

# wait_exit PID SECONDS MESSAGE
# Waits until the program PID has ended; fails with MESSAGE after SECONDS.
wait_exit() {
  local pid=$1 limit=$2 message=$3
  local deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -le "$deadline" ] || fail "$message within $limit s"
    sleep 0.1
  done
}

# The installed start-up clean-up removes the results an interrupted run left
# in the import folder, a second after the station starts, and the watcher
# begins right after it. A leftover result placed before the start and gone
# afterwards therefore says the station is up: its window logic has loaded
# and its event loop runs.
leftover_result() { printf 'tif' > "$1/leftover.tif"; }
leftover_gone() { [ ! -e "$1/leftover.tif" ]; }
