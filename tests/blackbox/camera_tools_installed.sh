#!/usr/bin/env bash
# orvexa-admin init installs each camera model's copies of the camera tools
# and module as links to the built ones; with a model's copies put in place
# under their working names (as the station does), the tools run from the
# installation folder drive the camera module found there.
. "$(dirname "$0")/wait.bash"
blackbox "$1"
export ORVEXA_ROOT="$root"

"$bin/orvexa-admin" init > /dev/null
inst="$root/drive_c/orvex"
for f in D3camset.exe D3camctl.exe D3type0001.md3 D3Scamset.exe D3Stype0001.md3 D4camctl.exe D4type0007.md3 D7camset.exe; do
  [ -L "$inst/$f" ] || fail "no link $f"
  [ -e "$inst/$f" ] || fail "$f points at nothing: $(readlink "$inst/$f")"
done
[ -e "$inst/D4type0001.md3" ] && fail "the D4 got the other module"
# The digiCamControl route's client, where the station looks for it second.
client="$root/drive_c/program files/digiCamControl/CameraControlCmd.exe"
if [ -x "$bin/orvexa-tether" ]; then
  [ "$(readlink -f "$client")" = "$(readlink -f "$bin/orvexa-tether")" ] || fail "no digiCamControl client"
  status=0
  (cd "$(dirname "$client")" && ./CameraControlCmd.exe /preset nikon_dis /iso) 2> "$root/client.txt" || status=$?
  [ $status = 2 ] && grep -q usage "$root/client.txt" || fail "client: $status $(cat "$root/client.txt")"
else
  [ -e "$client" ] && fail "a client that is not built was installed"
fi

"$bin/orvexa-admin" --edition records init > /dev/null
records="$root/drive_c/vaziriz"
[ -L "$records/D3camset.exe" ] || fail "records edition: no D3camset.exe"
[ -e "$records/D4camset.exe" ] && fail "records edition lists no D4"

cd "$inst"
for f in camset.exe camctl.exe type0001.md3; do cp -P "D3S$f" "$f"; done
export ORVEXA_CAMSIM_MODEL=D3S ORVEXA_CAMSIM_LOG="$root/camera.log"
./camctl.exe 10 < /dev/null > "$root/camctl.txt" || fail "camctl exited with $?"
./camset.exe 4 31 2 < /dev/null > "$root/camset.txt" || fail "camset exited with $?"
./camset.exe 8 0 < /dev/null > /dev/null || fail "camset capture exited with $?"
grep -qx 'set camera 1 0x8117 enum index 9 "800"' "$root/camera.log" || fail "sensitivity: $(cat "$root/camera.log")"
grep -qx 'set camera 1 0x81D8 unsigned 2' "$root/camera.log" || fail "noise reduction: $(cat "$root/camera.log")"
grep -qx 'start camera 1 0x11' "$root/camera.log" || fail "capture: $(cat "$root/camera.log")"
grep -qi -e '\.nef$' -e '\.jpg$' <<< "$(ls "$inst")" && fail "a station run wrote an image file"
exit 0
