#!/usr/bin/env bash
# orvexa-admin backup and restore of a whole root: the backup is taken while
# a station runs, holds what a practice would lose and leaves out what it
# would not; restored into an empty root it gives back every file byte for
# byte and a clean check; a damaged backup is refused before anything is
# written. An installation of an older version is backed up and upgraded.
. "$(dirname "$0")/wait.bash"
blackbox "$1" stderr.txt err.txt
export ORVEXA_UNATTENDED=1 QT_QPA_PLATFORM=offscreen
first="$root/first"
export ORVEXA_ROOT="$first"
"$bin/orvexa-admin" init alice > /dev/null
"$bin/orvexa-admin" user bob --generator portable
"$bin/orvexa-admin" --edition records init > /dev/null
c="$first/drive_c"
store="$c/program files/ClearCanvas/ClearCanvas Workstation/filestore"
mkdir -p "$store/1.2.3" "$c/orvd/outbox/sent" "$c/orvd/outbox/failed" "$first/dosdevices"
head -c 70000 /dev/urandom > "$store/1.2.3/image 1.dcm"
head -c 5000 /dev/urandom > "$c/orvd/outbox/waiting.dcm"
head -c 5000 /dev/urandom > "$c/orvd/outbox/failed/refused.dcm"
printf 'refused by the PACS\n' > "$c/orvd/outbox/failed/refused.txt"
head -c 5000 /dev/urandom > "$c/orvd/outbox/sent/gone.dcm"
head -c 5000 /dev/urandom > "$c/orvd/backup/ORIG-2026-12-01-101010.xyz"
ln -s /dev/ttyUSB0 "$first/dosdevices/com1"

# A study in the records edition: an owner, an animal and its image filed.
rec="$c/vaziriz"
crlf() { printf '%s\r\n' "$@"; }
crlf "[clinic_name]" "Elm Vets" "[autoclose]" "YES" > "$rec/default/orvex.ini"
crlf "default" "[OWNER]" "000001" "[ANIMAL]" "000004" > "$rec/lastuser.txt"
crlf "0 0" > "$rec/default/lastset.txt"
"$here/../../scripts/add-dbf-rows" "$rec/patient.dbf" 'PATIENTID=000001|P_LNAME=Smith|P_FNAME=John'
"$here/../../scripts/add-dbf-rows" "$rec/animal.dbf" 'PATIENTID=000001|ANIMALID=000004|A_NAME=Rex|SPECIES=Dog'
take_image "$c/orvd/import" "visit 1" "$bin/orvex"
# The animal's images in the file store below the drive C of ROOT.
animal_images() {
  find "$1/drive_c" -ipath '*/filestore/*' -name '*.dcm' -exec dcmdump -q +P 0010,0020 {} + 2> /dev/null | grep -c '\[000001000004\]'
}
[ "$(animal_images "$first")" = 1 ] || fail "the records study was not filed"

# The backup is taken while the station has the tables open.
leftover_result "$c/orvd/import"
"$bin/acqdesk" 2> "$root/stderr.txt" &
pid=$!
wait_for "$pid" 30 "the station's start-up clean-up" leftover_gone "$c/orvd/import"
"$bin/orvexa-admin" backup "$root/running.tar.zst" > /dev/null 2> "$root/err.txt" || fail "backup while the station runs"
kill -TERM "$pid"
wait_exit "$pid" 30 "the station did not close on SIGTERM"
pid=
grep -qxF root/drive_c/orvex/alice/tech.dbf <<< "$(tar --zstd -tf "$root/running.tar.zst")" ||
  fail "the backup under the running station lacks the tables"
# A table is copied under its lock: a program that holds the whole table
# while it changes two of its bytes is waited for, and the backup has both
# changes, never one.
cp "$c/orvex/alice/tech.dbf" "$c/orvex/locktest.dbf"
python3 - "$c/orvex/locktest.dbf" "$root/locked" <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX)
size = os.fstat(fd).st_size
os.pwrite(fd, b"A", size - 2)
open(sys.argv[2], "w").close()
time.sleep(1.5)
os.pwrite(fd, b"B", size - 3)
fcntl.lockf(fd, fcntl.LOCK_UN)
PY
pids+=($!)
wait_for "${pids[-1]}" 10 "the table's lock" test -e "$root/locked"
"$bin/orvexa-admin" backup "$root/locked.tar.zst" > /dev/null || fail "backup of a locked table"
wait "${pids[-1]}"
mkdir "$root/locked-copy"
tar --zstd -xf "$root/locked.tar.zst" -C "$root/locked-copy" root/drive_c/orvex/locktest.dbf
cmp -s "$root/locked-copy/root/drive_c/orvex/locktest.dbf" "$c/orvex/locktest.dbf" ||
  fail "the backup copied the table in the middle of a change"

# What the station wrote at its end is in the backup the files are compared with.
printf '[pacs]\r\nhost=pacs.local\r\n' > "$c/orvex/network.ini"
"$bin/orvexa-admin" backup "$root/practice.tar.zst" > /dev/null || fail "backup"
"$bin/orvexa-admin" backup "$root/full.tar.zst" --with-backups > /dev/null || fail "backup --with-backups"
if "$bin/orvexa-admin" backup "$root/practice.tar.zst" 2> "$root/err.txt"; then fail "a backup replaced a file"; fi

listing="$(tar --zstd -tf "$root/practice.tar.zst")"
for want in MANIFEST SHA256SUMS root/drive_c/orvex/alice/tech.dbf root/drive_c/orvex/bob/orvex.ini \
            "root/drive_c/orvd/images/visit 1.dcm" \
            root/drive_c/orvex/network.ini root/drive_c/vaziriz/patient.dbf root/orvexa-version.txt \
            "root/drive_c/program files/ClearCanvas/ClearCanvas Workstation/filestore/1.2.3/image 1.dcm" \
            root/drive_c/orvd/outbox/waiting.dcm root/drive_c/orvd/outbox/failed/refused.txt; do
  grep -qxF "$want" <<< "$listing" || fail "the backup lacks $want"
done
for unwanted in sent/gone.dcm ORIG- acqdesk.exe ij_raw.bat; do
  if grep -qF "$unwanted" <<< "$listing"; then fail "the backup holds $unwanted"; fi
done
grep -qF orvd/backup/ORIG-2026-12-01-101010.xyz <<< "$(tar --zstd -tf "$root/full.tar.zst")" ||
  fail "--with-backups left out the image backups"

# The files a backup holds, one a line, below ROOT.
# The study header is the station's note for its next export, written again
# at every region pick: no backup holds it.
held() { (cd "$1" && find drive_c orvexa-version.txt -type f ! -path '*/outbox/sent/*' ! -path '*/orvd/backup/*' \
  ! -path '*/orvd/header/*' \
  ! -path '*/program files/imagej/*' ! -path '*/Program Files/ImageJ/*' ! -path '*/ToBurn/*' | LC_ALL=C sort); }

# A damaged backup is refused, and the root it was to go into stays untouched.
mkdir "$root/unpacked"
tar --zstd -xf "$root/practice.tar.zst" -C "$root/unpacked"
damage() {
  case $1 in
    flipped-byte)
      cp "$root/practice.tar.zst" "$root/bad.tar.zst"
      size=$(stat -c %s "$root/bad.tar.zst")
      printf '\xff' | dd of="$root/bad.tar.zst" bs=1 seek=$((size / 2)) conv=notrunc status=none;;
    changed-file)
      cp -a "$root/unpacked" "$root/bad"
      printf 'x' >> "$root/bad/root/drive_c/orvex/alice/tech.dbf"
      tar --zstd -cf "$root/bad.tar.zst" -C "$root/bad" .;;
    unlisted-file)
      cp -a "$root/unpacked" "$root/bad"
      printf 'x' > "$root/bad/root/drive_c/orvex/extra.txt"
      tar --zstd -cf "$root/bad.tar.zst" -C "$root/bad" .;;
    no-manifest)
      cp -a "$root/unpacked" "$root/bad"
      rm "$root/bad/MANIFEST"
      tar --zstd -cf "$root/bad.tar.zst" -C "$root/bad" .;;
  esac
}
for case in flipped-byte changed-file unlisted-file no-manifest; do
  rm -rf "$root/bad" "$root/bad.tar.zst" "$root/target"
  damage "$case"
  if ORVEXA_ROOT="$root/target" "$bin/orvexa-admin" restore "$root/bad.tar.zst" > /dev/null 2> "$root/err.txt"; then
    fail "$case: the damaged backup was restored"
  fi
  grep -q 'refused' "$root/err.txt" || fail "$case: $(cat "$root/err.txt")"
  [ ! -e "$root/target" ] || fail "$case: the root was written: $(ls -A "$root/target")"
  if ls -A "$root" | grep -q '^\.orvexa-'; then fail "$case: a working folder was left"; fi
done
mkdir "$root/busy" && touch "$root/busy/x"
if ORVEXA_ROOT="$root/busy" "$bin/orvexa-admin" restore "$root/practice.tar.zst" 2> "$root/err.txt"; then
  fail "restored into a root that is not empty"
fi
[ "$(ls -A "$root/busy")" = x ] || fail "the root that was not empty was written"

# Wiped and restored elsewhere: every file back, byte for byte, a clean check.
mv "$first" "$root/wiped"
second="$root/second"
ORVEXA_ROOT="$second" "$bin/orvexa-admin" restore "$root/practice.tar.zst" > /dev/null 2> "$root/err.txt" ||
  fail "restore"
[ "$(held "$root/wiped")" = "$(held "$second")" ] || fail "the restored files differ in name:
$(diff <(held "$root/wiped") <(held "$second"))"
while IFS= read -r f; do
  cmp -s "$root/wiped/$f" "$second/$f" || fail "$f differs after the restore"
done < <(held "$second")
[ "$(readlink "$second/dosdevices/com1")" = /dev/ttyUSB0 ] || fail "the serial port's link was not restored"
[ -L "$second/drive_c/orvex/acqdesk.exe" ] && [ -L "$second/drive_c/vaziriz/orvex.exe" ] || fail "the programs' links were not laid out"
ORVEXA_ROOT="$second" "$bin/orvexa-admin" check || fail "check after the restore"
ORVEXA_ROOT="$second" "$bin/orvexa-admin" --edition records check || fail "records check after the restore"

# The restored root goes on where the first left off: the same owner and
# animal, a second image filed beside the first.
take_image "$second/drive_c/orvd/import" "visit 2" env ORVEXA_ROOT="$second" "$bin/orvex"
[ "$(animal_images "$second")" = 2 ] || fail "the restored records did not take the animal's next image"

# An older installation is backed up, then upgraded, and says so; a newer one is left alone.
export ORVEXA_ROOT="$second"
version="$(cat "$second/orvexa-version.txt")"
printf '0.0\n' > "$second/orvexa-version.txt"
"$bin/orvexa-admin" init > /dev/null 2> "$root/err.txt" || fail "init over an older installation"
grep -q "from 0.0 to $version" "$root/err.txt" || fail "the upgrade did not say what it did: $(cat "$root/err.txt")"
saved="$(ls "$second"/upgrade-backups/before-0.0-*.tar.zst)" || fail "no backup before the upgrade"
grep -qxF root/drive_c/orvex/alice/tech.dbf <<< "$(tar --zstd -tf "$saved")" || fail "the upgrade's backup is not whole"
[ "$(cat "$second/orvexa-version.txt")" = "$version" ] || fail "the version was not recorded"
"$bin/orvexa-admin" upgrade > /dev/null 2> "$root/err.txt" || fail "upgrade of a current installation"
[ ! -s "$root/err.txt" ] || fail "a current installation was upgraded again: $(cat "$root/err.txt")"
printf '99.0\n' > "$second/orvexa-version.txt"
if "$bin/orvexa-admin" init 2> "$root/err.txt"; then fail "init over a newer installation"; fi
grep -q 'newer' "$root/err.txt" || fail "$(cat "$root/err.txt")"
echo "backed up under a running station, refused when damaged, restored whole, upgraded with a backup first"
