#!/usr/bin/env bash
# A practice's installation from `cmake --install`: orvexa-admin from the
# prefix lays out a practice root by default, with no simulated camera and
# nothing that names the build tree or the root's own place. The installed
# station, with the build tree's programs out of reach, takes a plate image
# end to end; the root is moved and the station takes the next one.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt
build="$(cd "$bin/.." && pwd)"
prefix="$root/prefix"
cmake --install "$build" --prefix "$prefix" > "$root/install.txt" || fail "cmake --install: $(tail -n 5 "$root/install.txt")"
export ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
export PATH="$prefix/bin:/usr/local/bin:/usr/bin:/bin"
[ "$(command -v orvexa-admin)" = "$prefix/bin/orvexa-admin" ] || fail "the installed orvexa-admin is not the one on PATH"

first="$root/practice"
export ORVEXA_ROOT="$first"
orvexa-admin init alice > /dev/null || fail "init from the prefix"
c="$first/drive_c"
[ -L "$c/orvex/acqdesk.exe" ] || fail "no acqdesk.exe link"
[ -z "$(find "$first" -name '*.md3')" ] || fail "camera modules linked unasked: $(find "$first" -name '*.md3')"

# Nothing of the root names the build tree or the root's own folder: every
# link leads into the prefix and resolves, every file is free of both paths.
no_fixed_paths() {
  local r=$1 l t
  while IFS= read -r -d '' l; do
    t="$(readlink "$l")"
    case $t in "$prefix"/*) ;; *) fail "the link $l leads to $t, not into the prefix";; esac
    [ -e "$l" ] || fail "the link $l leads nowhere"
  done < <(find "$r" -type l -print0)
  for p in "$build" "$r"; do
    if grep -rlF -- "$p" "$r"; then fail "files of the root name $p"; fi
  done
}
no_fixed_paths "$first"

# A real camera's module only when asked for: every model's module is then libgphoto2's.
if [ -e "$prefix/lib/orvexa/modules/orvexa-gphoto.md3" ]; then
  orvexa-admin init --camera gphoto > /dev/null || fail "init --camera gphoto"
  modules="$(find "$c/orvex" -name '*.md3')"
  [ -n "$modules" ] || fail "--camera gphoto linked no module"
  while IFS= read -r m; do
    [ "$(readlink "$m")" = "$prefix/lib/orvexa/modules/orvexa-gphoto.md3" ] || fail "$m leads to $(readlink "$m")"
  done <<< "$modules"
  find "$c/orvex" -name '*.md3' -delete
fi
if orvexa-admin init --practice --demo 2> "$root/err.txt"; then fail "--practice with --demo was taken"; fi
grep -q 'exclude each other' "$root/err.txt" || fail "$(cat "$root/err.txt")"

printf '[autoclose]\r\nYES\r\n[cr_present]\r\nYES\r\n[cr_delay]\r\n200\r\n' > "$c/orvex/alice/orvex.ini"

# take_plate ROOT NAME: the installed station takes one delivered plate image.
take_plate() {
  local r=$1 name=$2
  local d="$r/drive_c/orvd"
  leftover_result "$d/import"
  acqdesk 2> "$root/stderr.txt" &
  pid=$!
  wait_for "$pid" 30 "the station's start-up clean-up" leftover_gone "$d/import"
  "$here/../../scripts/make-sample-xyz" "$d/import/$name.xyz"
  wait_exit "$pid" 30 "the station did not close itself after the image"
  wait "$pid" || fail "acqdesk exited with $?"
  pid=
  if grep -E '^(Orvexa Image Processing|No Users):' "$root/stderr.txt"; then fail "the station showed a message"; fi
  [ -f "$d/images/$name.tif" ] || fail "no exported TIFF in $d/images: $(ls "$d/images")"
  grep -q '^yes:' <<< "$(dcmftest "$d/images/$name.dcm")" || fail "no DICOM result in $d/images"
}
take_plate "$first" "plate 1"

moved="$root/moved/elsewhere"
mkdir -p "$root/moved"
mv "$first" "$moved"
export ORVEXA_ROOT="$moved"
take_plate "$moved" "plate 2"
no_fixed_paths "$moved"
echo "the installed programs took images on a practice root, before and after it was moved"
