// The scripts an installation gives the station to start: small /bin/sh
// programs under the station's script names. They take the station's
// arguments strictly as data (always quoted, never evaluated) and hand the
// work to the processing tool.
//
// The data folders are shared with receptors, operators and other programs,
// so what the scripts do there stays there: a name with a "/" is refused,
// every path is "<data folder>/<name>.<ext>" (never an option, whatever the
// name begins with), copies go through the tool (which writes a temporary
// beside the target and renames it over, so a link planted at the target is
// replaced, never written through), and deletions remove entries, never what
// a link points to. Each script exits with the status of what failed, 0 when
// all went well.

#include <string>
#include <vector>

#include "station/installation.h"
#include "station/scripts.h"
#include "core/texts.h"
#include "net/outbox.h"
#include "net/settings.h"

namespace orvexa {

namespace {

// A value inside single quotes for sh: the only character to escape is the quote.
std::string sh_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// How a script names the installation's host paths: baked in whole, or
// (relocatable) below the root it finds from its own place, so that the root
// can be moved or restored elsewhere and its scripts still work.
struct Where {
  const Paths& paths;
  bool relocatable;
  // A host path of the installation as a shell word.
  std::string operator()(const std::filesystem::path& host) const {
    if (!relocatable) return sh_quote(host.string());
    return "\"$root\"/" + sh_quote(host.lexically_relative(paths.root()).string());
  }
  // The start of a script in `folder` (a station path): where the root is.
  std::string root_line(const std::string& folder) const {
    if (!relocatable) return {};
    std::string up;
    for (const auto& part : paths.host(folder).lexically_relative(paths.root())) {
      if (part.empty() || part == ".") continue;
      up += up.empty() ? ".." : "/..";
    }
    return "root=$(CDPATH= cd -- \"$(dirname -- \"$0\")/" + up + "\" && pwd) || exit 4\n";
  }
};

struct ScriptText {
  const char* name;
  std::string body;
};

// The one argument of the job-cycle scripts is an image name, never a path.
const char* kNameGuard = "case \"${1:-}\" in ''|*/*) echo \"no image name\" >&2; exit 2;; esac\n";

std::string header(const char* name, const char* what) {
  return std::string("#!/bin/sh\n# ") + name + ": " + what +
         "\n# Installed by orvexa-admin; the station starts it with the arguments noted above.\nset -u\n";
}

// Every entry of a folder, hidden names included ("*" alone skips names
// beginning with a dot, so ".x.tif" would stay), never "." or "..".
const char* kEveryEntry = R"("$folder"/* "$folder"/.[!.]* "$folder"/..?*)";

// Removes every file (or link) of `folder` named `$2`.<extension>, case
// ignored, optionally only with the extension `$3`.
std::string remove_by_name() {
  return std::string(R"(rc=0
remove_named() {
  folder=$1; want=$(printf '%s' "$2" | tr 'A-Z' 'a-z'); only=${3:-}
  for f in )") + kEveryEntry + R"(; do
    [ -f "$f" ] || [ -L "$f" ] || continue
    base=${f##*/}
    case $base in *.*) ;; *) continue;; esac
    stem=$(printf '%s' "${base%.*}" | tr 'A-Z' 'a-z'); ext=$(printf '%s' "${base##*.}" | tr 'A-Z' 'a-z')
    [ "$stem" = "$want" ] || continue
    [ -z "$only" ] || [ "$ext" = "$only" ] || continue
    rm -f -- "$f" || rc=1
  done
}
)" + kNameGuard;
}

// The export window's scripts. The conversion takes the station's one
// argument as data and leaves the paths to the tool, which maps them as the
// station does. The disc is made from a copy of the staging folder's layout
// (hard links, so nothing is copied twice): DICOM files go into "DICOM" under
// names the DICOM disc profile allows, with a DICOMDIR that lists them, so a
// viewer opens the disc as a DICOM disc; the pictures go to the top.
Status install_export_scripts(const Files& files, const std::string& folder, const std::filesystem::path& tool_dir,
                              const Where& at) {
  const auto& paths = files.paths();
  if (auto st = files.make_folder(scripts::kStagingFolder); !st) return st;
  const std::string inst = installation_folder(files, Edition::records);
  const std::string to_jpeg =
      header(scripts::kToJpeg, "one study image as a JPEG picture: SOURCE.dcm__FOLDER\\NAME (station paths, "
                               "backslashes doubled) becomes FOLDER\\NAME.jpg, never over a file") +
      at.root_line(folder) + "ORVEXA_ROOT=" + (at.relocatable ? "$root" : sh_quote(paths.root().string())) +
      "; export ORVEXA_ROOT\n" +
      "tool=" + sh_quote((tool_dir / "orvexa-process").string()) + "\n" +
      "[ $# -eq 1 ] || { echo \"" + scripts::kToJpeg + ": one argument expected\" >&2; exit 2; }\n"
      "exec \"$tool\" --to-jpeg \"$1\"\n";
  const std::string burn =
      header("burncd.bat", "the disc of the staging folder: an ISO 9660/Joliet image written on the optical "
                                    "drive, or kept next to the staging folder when there is none") +
      at.root_line(scripts::kStagingFolder) + "staging=" + at(paths.host(scripts::kStagingFolder)) + "\n" +
      "devfile=" + at(paths.host(inst + "\\" + scripts::kBurnDeviceFile)) + "\n" +
      R"SH(iso="$staging.iso"
say() { echo "burncd.bat: $*"; }
command -v xorriso > /dev/null || { say "xorriso is not installed (Debian package xorriso)" >&2; exit 3; }
work=$(mktemp -d "${staging%/*}/.orvexa-disc.XXXXXX.part") || exit 4
trap 'rm -rf -- "$work"' EXIT
tree=$work/tree
mkdir -p -- "$tree" || exit 4
place() { ln -- "$1" "$2" 2> /dev/null || cp -- "$1" "$2" || exit 4; }
n=0
for f in "$staging"/*; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  base=${f##*/}
  [ "$base" = burncd.bat ] && continue
  case $(printf '%s' "$base" | tr 'A-Z' 'a-z') in
    *.dcm)
      n=$((n + 1))
      mkdir -p -- "$tree/DICOM" || exit 4
      place "$f" "$tree/DICOM/$(printf 'IM%06d' "$n")";;
    *) place "$f" "$tree/$base";;
  esac
done
if [ "$n" -gt 0 ]; then
  command -v dcmmkdir > /dev/null || { say "dcmmkdir is not installed (Debian package dcmtk)" >&2; exit 3; }
  # The general-purpose CD profile first; images it refuses (a compression
  # it does not list) still get a directory a viewer can use.
  ( cd "$tree" && { dcmmkdir -q +r +I -Pgp +F ORVEXA -nb +D DICOMDIR DICOM 2> "$work/dicomdir.log" ||
      dcmmkdir -q +r +I -Pgp -Nxc -Nec -Nrc +F ORVEXA -nb +D DICOMDIR DICOM 2>> "$work/dicomdir.log"; } ) ||
    { cat "$work/dicomdir.log" >&2; say "the DICOMDIR could not be made; no disc" >&2; exit 4; }
fi
xorriso -no_rc -report_about SORRY -outdev "$work/disc.iso" -joliet on -volid ORVEXA_STUDIES \
  -map "$tree" / -commit > "$work/xorriso.log" 2>&1 ||
  { cat "$work/xorriso.log" >&2; say "the disc image could not be made" >&2; exit 4; }
dev=
[ -f "$devfile" ] && dev=$(head -n 1 -- "$devfile" | tr -d '\r')
if [ -z "$dev" ]; then
  for d in /dev/sr[0-9]*; do
    [ -b "$d" ] && { dev=$d; break; }
  done
fi
if [ -n "$dev" ] && [ "$dev" != none ]; then
  if xorriso -no_rc -as cdrecord -v dev="$dev" blank=as_needed -eject "$work/disc.iso"; then
    say "the disc was written on $dev"
    exit 0
  fi
  say "writing on $dev failed; the disc image is kept" >&2
  status=1
fi
mv -f -- "$work/disc.iso" "$iso" || exit 4
if [ -n "${status:-}" ]; then say "the disc image is $iso"; exit 1; fi
say "no optical drive: the disc image is $iso"
)SH";
  if (auto st = files.write_atomic(folder + scripts::kToJpeg, to_jpeg); !st) return st;
  return files.write_atomic(scripts::kBurnCd, burn);
}

}  // namespace

std::string scripts_folder(const Files& files, Edition e) {
  if (e != Edition::station) return "c:\\Program Files\\ImageJ\\";
  return files.file_exists(texts::kImageJPrgsMarker) ? texts::kImageJPrgs : texts::kImageJDefault;
}

Status install_scripts(const Files& files, Edition e, const std::filesystem::path& tool_dir, bool relocatable) {
  const std::string folder = scripts_folder(files, e);
  if (auto st = files.make_folder(folder); !st) return st;
  const auto& paths = files.paths();
  const Where at{paths, relocatable};
  const std::string vars = at.root_line(folder) + "import=" + at(paths.host(texts::kImportDir)) +
                           "\nimages=" + at(paths.host(texts::kImagesDir)) +
                           "\nfailed=" + at(paths.host(texts::kFailedDir)) +
                           "\nheader=" + at(paths.host(texts::kStudyHeaderFile)) +
                           "\nstore=" + at(paths.host(texts::kFileStore)) +
                           "\ntool=" + sh_quote((tool_dir / "orvexa-process").string()) +
                           "\noutbox=" + at(paths.host(net::kOutboxDir)) +
                           "\nsend=" + sh_quote((tool_dir / "orvexa-send").string()) +
                           // The installation folder by the station's own rule (the
                           // network settings live there), decided when the script runs.
                           "\nnetini=" + at(paths.host(e == Edition::records ? texts::kInstRecords : texts::kInstOrvex) /
                                             net::kSettingsFile) +
                           "\n[ -e " + at(paths.host(e == Edition::records ? texts::kInstRecordsMarker
                                                                            : texts::kInstOrvexMarker)) +
                           " ] || netini=" + at(paths.host(texts::kInstDefault) / net::kSettingsFile) +
                           "\n";
  // Every DICOM result is also queued for the practice's PACS (orvexa-send
  // does nothing when none is set up).
  const char* queue_result = "exec \"$send\" --config \"$netini\" --outbox \"$outbox\" --enqueue \"$images/$1.dcm\"\n";
  // The study header goes with the result when the station wrote one (the
  // records edition always does; the station edition's export uses one found
  // there too).
  const char* with_header = "study=; [ -f \"$header\" ] && study=--header\n";
  // The exposure index's settings go to the tool only when the installation
  // has a calibration file: without one its command line, and so every
  // result, is what it was. Neither the arguments nor the study header name
  // the user: the targets are those of the user the station starts with (the
  // first line of its state file, else the first user folder, as the station
  // picks). Species and region are the study header's.
  const bool records = e == Edition::records;
  const std::string exposure_index =
      "inst=" + at(paths.host(records ? texts::kInstRecords : texts::kInstOrvex)) +
      "\n[ -e " + at(paths.host(records ? texts::kInstRecordsMarker : texts::kInstOrvexMarker)) +
      " ] || inst=" + at(paths.host(texts::kInstDefault)) + "\n" +
      "cal=$inst/" + scripts::kCalibrationFile + "\n" +
      R"SH(if [ -f "$cal" ]; then
  user=
  [ -f "$inst/)SH" + texts::kLastUser + R"SH(" ] && user=$(head -n 1 -- "$inst/)SH" + texts::kLastUser +
      R"SH(" | tr -d '\r' | sed 's/[[:blank:]]*$//')
  case $user in ''|*/*|.*) user=;; esac
  if [ -z "$user" ] || [ ! -d "$inst/$user" ]; then
    user=
    for d in "$inst"/*/; do [ -d "$d" ] || continue; d=${d%/}; user=${d##*/}; break; done
  fi
  field() { [ -f "$header" ] && head -c 65536 -- "$header" | tr -d '\r' | sed -n "s/^$1|//p" | head -n 1; }
  species=$(field species); region=$(field region)
  targets=$inst/$user/)SH" + scripts::kTargetsFile + R"SH(
  [ -n "$user" ] && [ -f "$targets" ] || targets=
  set -- --calibration "$cal" ${targets:+--targets "$targets"} ${species:+--species "$species"} ${region:+--region "$region"} -- "$@"
else
  set -- -- "$@"
fi
)SH";
  auto process = [&](const char* name, const char* type, bool nopro, const char* in = "$import",
                     const char* extra = "") {
    return ScriptText{name, header(name, "process one delivered image into <name>.tif in the import folder") + vars +
                                exposure_index + "exec \"$tool\" --in-dir \"" + in +
                                "\" --out-dir \"$import\" --type " + type + (nopro ? " --nopro" : "") + extra +
                                " \"$@\"\n"};
  };
  // The records edition's processing scripts: the result is the DICOM object
  // of the study in the header, which the station waits for.
  auto dicom = [&](const char* name, const char* type, bool nopro) {
    ScriptText t = process(name, type, nopro, "$import", " --result dcm ${study:+\"$study\" \"$header\"}");
    t.body.insert(t.body.find("exec "), with_header);
    t.body.replace(t.body.find("<name>.tif"), 10, "<name>.dcm");
    return t;
  };
  std::vector<ScriptText> all = {
      process(scripts::kRaw, "NEF", false),
      process(scripts::kImg, "IMG", false),
      // The records edition runs the bitmap script of the station's name for
      // its bitmaps (dental sensors, CR scanners), and waits for a DICOM result.
      e == Edition::records ? dicom(scripts::kBmp, "BMP", false) : process(scripts::kBmp, "BMP", false),
      process(scripts::kXyz, "XYZ", false),
      process(scripts::kXyzNopro, "XYZ", true),
      process(scripts::kOrex, "ORX", false),
      process(scripts::kOrexNopro, "ORX", true),
      process(scripts::kIdexx, "IDX", false),
      process(scripts::kIdexxNopro, "IDX", true),
      process(scripts::kKodak, "DCM", false, "$images"),
      process(scripts::kKodakNopro, "DCM", true, "$images"),
      {scripts::kExport,
       header(scripts::kExport, "export <name>.tif of the import folder: the TIFF and a DICOM file into the images folder") +
           vars + kNameGuard + with_header +
           "\"$tool\" --copy \"$import/$1.tif\" \"$images/$1.tif\" || exit\n"
           "\"$tool\" --to-dicom \"$import/$1.tif\" \"$images/$1.dcm\" ${study:+\"$study\" \"$header\"} || exit\n" +
           queue_result},
      {scripts::kCleanup, header(scripts::kCleanup, "remove the delivered and the result image of <name>") + vars +
                              remove_by_name() + "remove_named \"$import\" \"$1\"\nexit $rc\n"},
      {scripts::kCleanupKodak,
       header(scripts::kCleanupKodak, "remove a Kodak image of <name> and its result") + vars + remove_by_name() +
           "remove_named \"$images\" \"$1\" dcm\nremove_named \"$import\" \"$1\" tif\nexit $rc\n"},
      {scripts::kStartupCleanup,
       header(scripts::kStartupCleanup,
              "clear what an interrupted run left: temporary files in the data folders, results in the import folder") +
           vars +
           "rc=0\n"
           "for folder in \"$import\" \"$images\" \"$failed\" \"$outbox\"; do\n"
           "  for f in \"$folder\"/.orvexa-*.part; do\n"
           "    [ -f \"$f\" ] || [ -L \"$f\" ] || continue\n"
           "    rm -f -- \"$f\" || rc=1\n"
           "  done\n"
           "done\n"
           "folder=$import\n"
           "for f in " + kEveryEntry + "; do\n"
           "  [ -f \"$f\" ] || [ -L \"$f\" ] || continue\n"
           "  case $(printf '%s' \"${f##*/}\" | tr 'A-Z' 'a-z') in *.tif) rm -f -- \"$f\" || rc=1;; esac\n"
           "done\n"
           "exit $rc\n"},
  };
  if (e == Edition::records) {
    all.push_back(dicom(scripts::kCcRaw, "NEF", false));
    all.push_back(dicom(scripts::kCcJpg, "JPG", false));
    all.push_back(dicom(scripts::kCcAvi, "AVI", false));
    all.push_back(dicom(scripts::kCcAviNopro, "AVI", true));
    all.push_back(dicom(scripts::kCcXyz, "XYZ", false));
    all.push_back(dicom(scripts::kCcXyzNopro, "XYZ", true));
    all.push_back({scripts::kCcExport,
                   header(scripts::kCcExport,
                          "keep the study's DICOM file: a copy in the images folder, and the image filed into its "
                          "study's folder of the viewer's file store") +
                       vars + kNameGuard + "\"$tool\" --copy \"$import/$1.dcm\" \"$images/$1.dcm\" || exit\n" +
                       "\"$tool\" --file-store \"$import/$1.dcm\" \"$store\" || exit\n" + queue_result});
  }
  for (const auto& s : all) {
    const std::string path = folder + s.name;
    if (auto st = files.write_atomic(path, s.body); !st) return st;
  }
  if (e == Edition::records) return install_export_scripts(files, folder, tool_dir, at);
  return {};
}

}  // namespace orvexa
