#!/bin/bash
# Golden transcripts of the camera tools: each row of cases.txt runs camset
# or camctl against the simulated module in a fresh folder, with fixed
# arguments, environment and standard input. Its whole standard output, its
# exit status, the module's log (what reached the camera) and the files the
# run left behind are compared with golden/<name>.txt.
#   run_golden.sh BIN_DIR [--update] [NAME...]
set -u
bin=$(cd "$1" && pwd); shift
update=0
if [ "${1:-}" = --update ]; then update=1; shift; fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ran=0

transcript() {  # name setup env tool args stdin
  local dir=$work/$1
  mkdir -p "$dir"
  case "$2" in
    none) ;;
    module) cp "$bin/orvexa-camsim.md3" "$dir/Type0001.md3" ;;
    lower) cp "$bin/orvexa-camsim.md3" "$dir/type0001.md3" ;;
    d4) cp "$bin/orvexa-camsim.md3" "$dir/type0007.md3" ;;
    preset) cp "$bin/orvexa-camsim.md3" "$dir/Type0001.md3"; head -c 300 /dev/zero | tr '\0' 'p' > "$dir/PresetData.jpg" ;;
    bigpreset) cp "$bin/orvexa-camsim.md3" "$dir/Type0001.md3"; head -c 13313 /dev/zero > "$dir/PresetData.jpg" ;;
    picctrl) cp "$bin/orvexa-camsim.md3" "$dir/Type0001.md3"; printf 'my curve' > "$dir/PicCtrlData.dat" ;;
    garbage) cp "$bin/orvexa-camsim.md3" "$dir/Type0001.md3"; printf 'not a library' > "$dir/Type0001.md3" ;;
    noentry) cp "$(ldd "$bin/camset" | awk '/libc\.so/ {print $3}')" "$dir/Type0001.md3" ;;
    images) cp "$bin/orvexa-camsim.md3" "$dir/Type0001.md3"; echo one > "$dir/Image001.nef"; echo two > "$dir/Image002.nef" ;;
  esac
  local before
  before=$(cd "$dir" && ls -A | sort)
  local -a args=()
  [ -n "$5" ] && read -r -a args <<< "$5"
  (cd "$dir" && env ORVEXA_CAMSIM_LOG="$dir/.log" $3 timeout 20 "$bin/$4" "${args[@]}" \
     < <(printf '%b' "$6") > "$dir/.out"; echo "$?" > "$dir/.rc")
  {
    # The run's own folder is the one part of a message that changes between runs.
    sed "s|$dir|<folder>|g" "$dir/.out"
    echo "--- exit $(cat "$dir/.rc")"
    echo "--- camera log"
    [ -f "$dir/.log" ] && cat "$dir/.log"
    echo "--- new files"
    (cd "$dir" && for f in $(ls -A | sort); do
       case "$f" in .out|.rc|.log) continue ;; esac
       grep -qx -- "$f" <<< "$before" && continue
       echo "$f $(head -c 24 "$f" | tr -c "[:print:]" ".")"
     done)
  }
}

while IFS='|' read -r name setup envs tool args input; do
  name=$(echo $name)
  [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx -- "$name"; then continue; fi
  setup=$(echo $setup); envs=$(echo $envs); tool=$(echo $tool); args=$(echo $args); input=$(echo $input)
  [ "$envs" = "-" ] && envs=""
  ran=$((ran + 1))
  got=$(transcript "$name" "$setup" "$envs" "$tool" "$args" "$input")
  expected=$here/golden/$name.txt
  if [ $update = 1 ]; then
    printf '%s\n' "$got" > "$expected"
  elif ! diff -u "$expected" <(printf '%s\n' "$got") > "$work/diff"; then
    echo "FAIL $name ($tool $args)"
    cat "$work/diff"
    failed=$((failed + 1))
  fi
done < "$here/cases.txt"

echo "$ran transcripts, $failed different"
[ $ran -gt 0 ] && [ $failed = 0 ]
