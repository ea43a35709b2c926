# Sourced first by the black-box scripts: the start they share, and waiting
# for a condition with a deadline instead of a fixed pause, which is either
# too long or, on a loaded machine, too short.

# blackbox BIN [FILE...]
# Strict mode; the built programs' folder as $bin, this folder as $here; a
# fresh $root, removed at the end after the programs in $pid, $sim, $xvfb and
# $pids are ended; and `fail`, which shows the end of each FILE under $root
# that exists before it ends the run.
blackbox() {
  set -euo pipefail
  bin=$1
  shift
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  root="$(mktemp -d)"
  pid="" sim="" xvfb=""
  pids=()
  shown=("$@")
  trap blackbox_end EXIT
}

# A station still running here has failed a check; it is killed outright,
# since a stop it does not act on would leave it behind. The helpers get a
# stop, so that an X server removes its lock files.
blackbox_end() {
  local p
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  for p in "$sim" "$xvfb" "${pids[@]}"; do
    if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; fi
  done
  rm -rf "$root"
}

# A script with its own start defines its own `fail` after sourcing this.
fail() {
  echo "FAIL: $*"
  local f
  for f in "${shown[@]}"; do
    if [ -e "$root/$f" ]; then
      echo "== $f"
      tail -n 40 "$root/$f"
    fi
  done
  exit 1
}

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

# take_image IMPORT NAME COMMAND...
# One image by a station set to close itself after it: COMMAND started, its
# start-up clean-up awaited, a plate image delivered into IMPORT as NAME.xyz;
# the station must then close by itself, cleanly, having shown no message.
take_image() {
  local import=$1 name=$2
  shift 2
  leftover_result "$import"
  "$@" 2> "$root/stderr.txt" &
  pid=$!
  wait_for "$pid" 30 "the station's start-up clean-up" leftover_gone "$import"
  "$here/../../scripts/make-sample-xyz" "$import/$name.xyz"
  wait_exit "$pid" 90 "the station did not close itself after the image"
  wait "$pid" || fail "$* exited with $?"
  pid=
  if grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt"; then fail "the station showed a message"; fi
}

# own_display FOLDER
# Starts an X server of this run's own (Xvfb, no window manager) and exports
# DISPLAY for it; the caller kills $xvfb at the end. The server picks a free
# display number itself and reports it: runs side by side never share one,
# as they can with numbers chosen beforehand (xvfb-run -a).
own_display() {
  local folder=$1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$folder/display.txt" 2> "$folder/xvfb.txt" &
  xvfb=$!
  wait_for "$xvfb" 20 "the X server" grep -qs '^[0-9][0-9]*$' "$folder/display.txt"
  export DISPLAY=":$(head -n1 "$folder/display.txt")"
}
