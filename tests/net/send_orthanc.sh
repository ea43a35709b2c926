#!/usr/bin/env bash
# A records-edition result with a worklist study (accession number, study
# UID, requested procedure) queued and sent by orvexa-send to Orthanc: the
# instance is found through Orthanc's REST API with the animal as patient,
# its species and the accession number, exactly once. Orthanc's worklist
# answers today's step for this station with species and breed.
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done; rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; for f in "$root"/*.err "$root/orthanc/orthanc.log"; do echo "== $f"; tail -20 "$f"; done 2>/dev/null; exit 1; }
. "$here/../blackbox/wait.bash"
. "$here/peers.bash"
command -v Orthanc > /dev/null || fail "Orthanc (Debian orthanc) is missing"

start_orthanc "$root/orthanc"
pids+=("$orthanc_pid")
printf '%s\r\n' 'patname|Smith^John' 'patid|000001' 'animalid|000004' 'patdob|20190302' 'studydt|7/4/2026' \
  'species|Dog' 'breed|Labrador' 'region|Thorax' 'studydesc|Dog:Rex:Thorax' 'kvp|70' 'mas|8' 'doctor|Jones' \
  'clinic|Elm Vets' 'pixelspacing|0.1' 'modality|DX' 'neutered|ALTERED' 'sex|M' 'accession|ACC-2026-17' \
  'studyuid|1.2.826.0.1.3680043.2.1143.77' 'reqprocid|RP17' 'reqproc|Thorax two views' 'spsid|SPS17' \
  > "$root/study.txt"
make_result "$bin" "$root/rex.dcm" "$root/study.txt"

{
  printf '[station]\nae_title=ORVEXA\n[pacs]\nae_title=ORTHANC\nhost=127.0.0.1\nport=%s\n' "$orthanc_dicom"
} > "$root/network.ini"
"$bin/orvexa-send" --config "$root/network.ini" --echo > "$root/echo.out" || fail "echo to Orthanc"
"$bin/orvexa-send" --config "$root/network.ini" --outbox "$root/outbox" --enqueue "$root/rex.dcm"
"$bin/orvexa-send" --config "$root/network.ini" --outbox "$root/outbox" 2> "$root/sender.err" &
pids+=($!)
wait_for "${pids[-1]}" 60 "the result sent" has_files "$root/outbox/sent" 1

orthanc_get /instances > "$root/instances.json" || fail "REST /instances"
python3 - "$root/instances.json" <<'PY' || fail "Orthanc should hold exactly one instance: $(cat "$root/instances.json")"
import json, sys
sys.exit(0 if len(json.load(open(sys.argv[1]))) == 1 else 1)
PY
id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0])' "$root/instances.json")
orthanc_get "/instances/$id/simplified-tags" > "$root/tags.json" || fail "REST tags"
python3 - "$root/tags.json" <<'PY' || fail "tags: $(cat "$root/tags.json")"
import json, sys
t = json.load(open(sys.argv[1]))
want = {"PatientName": "Smith^Rex", "PatientID": "000001000004", "PatientSpeciesDescription": "Dog",
        "PatientBreedDescription": "Labrador", "AccessionNumber": "ACC-2026-17",
        "StudyInstanceUID": "1.2.826.0.1.3680043.2.1143.77", "ResponsiblePerson": "Smith^John"}
bad = {k: (t.get(k), v) for k, v in want.items() if t.get(k) != v}
req = t.get("RequestAttributesSequence") or [{}]
if req[0].get("RequestedProcedureID") != "RP17" or req[0].get("ScheduledProcedureStepID") != "SPS17":
    bad["RequestAttributesSequence"] = req
if bad:
    print(bad)
    sys.exit(1)
PY

cat > "$root/step.txt" <<DUMP
(0008,0005) CS [ISO_IR 192]
(0008,0050) SH [ACC-2026-18]
(0010,0010) PN [Smith^Rex]
(0010,0020) LO [000001000004]
(0010,2201) LO [Dog]
(0010,2292) LO [Labrador]
(0010,2297) PN [Smith^John]
(0020,000d) UI [1.2.826.0.1.3680043.2.1143.78]
(0032,1060) LO [Thorax two views]
(0040,0100) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=4)
(0008,0060) CS [DX]
(0040,0001) AE [ORVEXA]
(0040,0002) DA [$(date +%Y%m%d)]
(0040,0009) SH [SPS18]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0040,1001) SH [RP18]
DUMP
dump2dcm -q "$root/step.txt" "$root/orthanc/worklists/step.wl" || fail "dump2dcm"
printf '[worklist]\nae_title=ORTHANC\nhost=127.0.0.1\nport=%s\n' "$orthanc_dicom" >> "$root/network.ini"
"$bin/orvexa-send" --config "$root/network.ini" --worklist > "$root/list.txt" 2> "$root/list.err" || fail "worklist"
got=$(awk -F'\t' '{ print $1 "|" $3 "|" $4 "|" $5 "|" $6 "|" $8 }' "$root/list.txt")
[ "$got" = "ACC-2026-18|Smith^Rex|Dog|Labrador|Smith^John|SPS18" ] || fail "worklist item: $(cat "$root/list.txt")"
echo "ok"
