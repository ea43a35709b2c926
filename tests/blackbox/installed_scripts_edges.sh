#!/usr/bin/env bash
# The installed scripts of an orvexa-admin installation, started as the
# station starts them (/bin/sh, the station's arguments), on the edges of the
# data folders: their exit status tells a failed run from a good one, the
# export never writes through a link, deletions take hidden names and links
# themselves but nothing outside, and the start-up clean-up clears the
# temporaries of every data folder.
. "$(dirname "$0")/wait.bash"
blackbox "$1" err.txt
export ORVEXA_ROOT="$root"

"$bin/orvexa-admin" init alice > /dev/null
c="$root/drive_c"
ij="$c/program files/imagej"
import="$c/orvd/import" images="$c/orvd/images" failed="$c/orvd/failed" outside="$root/outside"
mkdir -p "$failed" "$outside"
# Runs one installed script; its exit status lands in $st.
run() { local s=$1; shift; st=0; timeout 60 /bin/sh "$ij/$s" "$@" 2> "$root/err.txt" || st=$?; }
listing() { (cd "$1" && LC_ALL=C ls -A | tr '\n' ' '); }
v='_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0'

# Processing: the script's status is the tool's.
"$here/../../scripts/make-sample-xyz" "$import/-x.xyz"
run ij_xyz.bat "-x$v"
[ "$st" = 0 ] && [ -f "$import/-x.tif" ] || fail "a good image: status $st, import holds $(listing "$import")"
: > "$import/empty.xyz"
cp "$import/-x.xyz" "$outside/real.xyz"
ln -s "$outside/real.xyz" "$import/linked.xyz"
for name in empty linked; do
  run ij_xyz.bat "$name$v"
  [ "$st" != 0 ] || fail "processing $name.xyz exited 0"
  [ "$(wc -l < "$root/err.txt")" = 1 ] || fail "processing $name.xyz did not say why in one line"
  [ ! -e "$import/$name.tif" ] || fail "processing $name.xyz left a result"
done
grep -q 'is a symbolic link' "$root/err.txt" || fail "the linked image was not refused as a link"

# Export: links at both destinations, pointing outside, are replaced; the
# files outside keep their bytes.
for ext in tif dcm; do
  printf 'not yours' > "$outside/victim.$ext"
  ln -s "$outside/victim.$ext" "$images/-x.$ext"
done
run ij_dcm.bat -x
[ "$st" = 0 ] || fail "the export exited $st"
for ext in tif dcm; do
  [ "$(cat "$outside/victim.$ext")" = 'not yours' ] || fail "the export wrote through the link to victim.$ext"
  [ -f "$images/-x.$ext" ] && [ ! -L "$images/-x.$ext" ] || fail "images/-x.$ext is not a file of its own"
done
cmp -s "$import/-x.tif" "$images/-x.tif" || fail "the exported TIFF differs from the result"
run ij_dcm.bat missing
[ "$st" != 0 ] || fail "exporting a missing result exited 0"
run ij_dcm.bat "../x"
[ "$st" = 2 ] || fail "a name with a folder in it was not refused (status $st)"
[ "$(listing "$images")" = "-x.dcm -x.tif " ] || fail "the images folder holds $(listing "$images")"

# Clean-up: a name beginning with "-", hidden names (never "." or ".."), and a
# link whose target stays.
touch "$import/.h.tif" "$import/.H.XYZ" "$import/.hx.tif" "$import/..h.tif" "$import/h.tif"
printf 'keep' > "$outside/kept.tif"
ln -s "$outside/kept.tif" "$import/lnk.tif"
for name in -x .h ..h lnk; do
  run ij_del.bat "$name"
  [ "$st" = 0 ] || fail "ij_del.bat $name exited $st"
done
[ "$(listing "$import")" = ".hx.tif empty.xyz h.tif linked.xyz " ] || fail "after the clean-up the import folder holds $(listing "$import")"
[ -f "$outside/kept.tif" ] || fail "the clean-up removed what a link pointed to"
touch "$images/.k.dcm" "$images/.k.tif" "$import/.k.tif" "$import/.k.xyz"
run ij_delkodak.bat .k
[ "$st" = 0 ] || fail "ij_delkodak.bat exited $st"
[ ! -e "$images/.k.dcm" ] && [ -e "$images/.k.tif" ] && [ ! -e "$import/.k.tif" ] && [ -e "$import/.k.xyz" ] ||
  fail "the Kodak clean-up left images: $(listing "$images"), import: $(listing "$import")"

# Start-up clean-up: the tool's and the station's temporaries in every data
# folder (a link among them removed, its target kept), leftover results in
# the import folder, hidden or not; everything else stays.
rm -f "$import"/* "$import"/.[!.]* "$images"/*.dcm "$images"/.k.tif
touch "$import/.orvexa-a.tif.11.part" "$images/.orvexa-b.tif.12.part" "$failed/.orvexa-c.xyz.13.part" \
      "$import/.y.tif" "$import/z.TIF" "$import/keep.xyz" "$images/.orvexa-notes.txt" "$failed/f.xyz"
ln -s "$outside/kept.tif" "$import/.orvexa-l.tif.14.part"
run ij_deldcm.bat
[ "$st" = 0 ] || fail "the start-up clean-up exited $st"
[ "$(listing "$import")" = "keep.xyz " ] || fail "import holds $(listing "$import")"
[ "$(listing "$images")" = "-x.tif .orvexa-notes.txt " ] || fail "images holds $(listing "$images")"
[ "$(listing "$failed")" = "f.xyz " ] || fail "failed holds $(listing "$failed")"
[ -f "$outside/kept.tif" ] || fail "the start-up clean-up removed what a link pointed to"
echo "the installed scripts report failures, stay inside the data folders and clear hidden leftovers"
