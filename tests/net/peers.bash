# Sourced by the network tests (which define `fail` and source wait.bash):
# free loopback ports, DICOM test files, the settings file and the peers.

# A TCP port nothing listens on right now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# listening PORT: true once something accepts connections on 127.0.0.1:PORT.
listening() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.settimeout(0.5)
try:
    s.connect(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

# make_result BIN OUT.dcm [HEADER]: a small DX result made as the export makes it.
make_result() {
  local bin=$1 out=$2 header=${3:-}
  local tif="${out%.dcm}.tif"
  convert -size 64x48 gradient: -depth 16 -colorspace gray "$tif"
  "$bin/orvexa-process" --to-dicom "$tif" "$out" ${header:+--header "$header"} --patient-name 'Smith^Rex' \
    --patient-id 000001000004 > /dev/null
  rm -f "$tif"
}

# sop_uid FILE: the file's SOP Instance UID.
sop_uid() { dcmdump -q +P 0008,0018 "$1" | sed -n 's/.*\[\(.*\)\].*/\1/p'; }

# write_settings FILE PACS_PORT [WORKLIST_PORT] [extra lines appended]
write_settings() {
  local file=$1 port=$2 wl=${3:-}
  {
    printf '[station]\nae_title=ORVEXA\nmodality=DX\n'
    printf '[pacs]\nae_title=PACS\nhost=127.0.0.1\nport=%s\n' "$port"
    [ -z "$wl" ] || printf '[worklist]\nae_title=WORKLIST\nhost=127.0.0.1\nport=%s\n' "$wl"
    printf '[timeouts]\nconnect=%s\nassociation=%s\nmessage=%s\nworklist=%s\n' "${CONNECT_S:-5}" "${ACSE_S:-5}" \
      "${DIMSE_S:-5}" "${WORKLIST_S:-60}"
  } > "$file"
}

count_files() { find "$1" -maxdepth 1 -type f ! -name '.*' 2>/dev/null | wc -l; }
# has_files DIR N: DIR holds exactly N queued-style files (for wait_for).
has_files() { [ "$(count_files "$1")" = "$2" ]; }
# lines_above FILE N: FILE has more than N lines (for wait_for).
lines_above() { [ "$(lines_of "$1")" -gt "$2" ]; }
# lines_of FILE: its line count, 0 when it does not exist yet.
lines_of() { if [ -f "$1" ]; then wc -l < "$1"; else echo 0; fi; }

# start_orthanc DIR: Orthanc on free loopback ports with its own storage in
# DIR, no authentication, its modality worklist from the files of
# DIR/worklists; sets orthanc_pid, orthanc_http, orthanc_dicom.
start_orthanc() {
  local dir=$1
  orthanc_http=$(free_port)
  orthanc_dicom=$(free_port)
  mkdir -p "$dir/db" "$dir/worklists"
  local plugin=/usr/share/orthanc/plugins/libModalityWorklists.so
  cat > "$dir/orthanc.json" <<JSON
{
  "Name": "orvexa-test",
  "StorageDirectory": "$dir/db",
  "IndexDirectory": "$dir/db",
  "HttpPort": $orthanc_http,
  "DicomPort": $orthanc_dicom,
  "DicomAet": "ORTHANC",
  "RemoteAccessAllowed": false,
  "AuthenticationEnabled": false,
  "DicomCheckCalledAet": false,
  "DicomAlwaysAllowFind": true,
  "DicomModalities": { "orvexa": [ "ORVEXA", "127.0.0.1", 104 ] },
  "HttpServerEnabled": true,
  "Plugins": [ "$plugin" ],
  "Worklists": { "Enable": true, "Database": "$dir/worklists" },
  "ConcurrentJobs": 1,
  "StorageCompression": false
}
JSON
  Orthanc "$dir/orthanc.json" > "$dir/orthanc.log" 2>&1 &
  orthanc_pid=$!
  wait_for "$orthanc_pid" 60 "Orthanc's REST API" curl -sf "http://127.0.0.1:$orthanc_http/system" -o /dev/null
}

# orthanc_get PATH: a GET on Orthanc's REST API.
orthanc_get() { curl -sf "http://127.0.0.1:$orthanc_http$1"; }
