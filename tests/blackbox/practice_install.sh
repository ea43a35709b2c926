#!/usr/bin/env bash
# A practice's installation from `cmake --install`: orvexa-admin from the
# prefix lays out a practice root by default, with no simulated camera and
# nothing that names the build tree or the root's own place. The installed
# station, with the build tree out of sight, takes a plate image end to end
# and its installed sender delivers it to Orthanc; the root is moved and the
# station takes the next one, which arrives as well.
. "$(dirname "$0")/wait.bash"
. "$(dirname "$0")/../net/peers.bash"
blackbox "$1" stderr.txt orthanc/orthanc.log
build="$(cd "$bin/.." && pwd)"
prefix="$root/prefix"
cmake --install "$build" --prefix "$prefix" > "$root/install.txt" || fail "cmake --install: $(tail -n 5 "$root/install.txt")"
export ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
command -v Orthanc > /dev/null || fail "Orthanc (Debian orthanc) is missing"
start_orthanc "$root/orthanc"
pids+=("$orthanc_pid")

# The installed programs run in a mount namespace of their own where the
# build folder is an empty file system: as if it had been renamed away, for
# them alone, while other tests go on using it. Where namespaces are not to
# be had, PATH alone keeps the build tree out, and the run says so.
out_of_sight=()
if unshare --mount --propagation private true 2> /dev/null; then
  out_of_sight=(unshare --mount --propagation private -- sh -c 'mount -t tmpfs hidden "$0" && exec "$@"' "$build")
  if "${out_of_sight[@]}" test -e "$bin/orvexa-process"; then fail "the build tree is still in sight"; fi
else
  echo "no mount namespace here: the build tree stays in place, out of PATH only"
fi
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

# take_plate ROOT NAME: the installed station takes one delivered plate image
# and queues its result; the installed sender then empties the queue into
# Orthanc, which holds one more instance, of that image.
take_plate() {
  local r=$1 name=$2
  local d="$r/drive_c/orvd"
  take_image "$d/import" "$name" "${out_of_sight[@]}" acqdesk
  [ -f "$d/images/$name.tif" ] || fail "no exported TIFF in $d/images: $(ls "$d/images")"
  grep -q '^yes:' <<< "$(dcmftest "$d/images/$name.dcm")" || fail "no DICOM result in $d/images"
  "${out_of_sight[@]}" orvexa-send --config "$r/drive_c/orvex/network.ini" --outbox "$d/outbox" --once \
    2> "$root/sender.txt" || fail "the installed sender: $(cat "$root/sender.txt")"
  [ -f "$d/outbox/sent/$name.dcm" ] || fail "$name.dcm was not sent: $(ls -R "$d/outbox")"
  local sop
  sop="$(sop_uid "$d/images/$name.dcm")"
  curl -sf -d "{\"Level\":\"Instance\",\"Query\":{\"SOPInstanceUID\":\"$sop\"}}" \
    "http://127.0.0.1:$orthanc_http/tools/find" > "$root/found.json" || fail "Orthanc's find"
  [ "$(tr -d ' \n' < "$root/found.json")" != "[]" ] || fail "Orthanc has no instance $sop"
}
printf '[station]\r\nae_title=ORVEXA\r\n[pacs]\r\nae_title=ORTHANC\r\nhost=127.0.0.1\r\nport=%s\r\n' "$orthanc_dicom" \
  > "$c/orvex/network.ini"
take_plate "$first" "plate 1"

moved="$root/moved/elsewhere"
mkdir -p "$root/moved"
mv "$first" "$moved"
export ORVEXA_ROOT="$moved"
take_plate "$moved" "plate 2"
no_fixed_paths "$moved"
[ "$(orthanc_get /statistics | python3 -c 'import json,sys; print(json.load(sys.stdin)["CountInstances"])')" = 2 ] ||
  fail "Orthanc should hold the two images: $(orthanc_get /statistics)"
echo "the installed programs took images on a practice root and sent them to Orthanc, before and after it was moved"
