// The scripts an installation gives the station to start: small /bin/sh
// programs under the station's script names. They take the station's
// arguments strictly as data (always quoted, never evaluated) and hand the
// work to the processing tool.

#include <string>
#include <vector>

#include "station/installation.h"
#include "station/scripts.h"
#include "core/texts.h"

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

struct ScriptText {
  const char* name;
  std::string body;
};

std::string header(const char* name, const char* what) {
  return std::string("#!/bin/sh\n# ") + name + ": " + what +
         "\n# Installed by orvexa-admin; the station starts it with the arguments noted above.\nset -u\n";
}

// Removes every file of `folder` whose name without its extension is `$1`,
// case ignored, optionally only with the given extension.
const char* kRemoveByName = R"(remove_named() {
  folder=$1; want=$(printf '%s' "$2" | tr 'A-Z' 'a-z'); only=${3:-}
  for f in "$folder"/*; do
    [ -f "$f" ] || continue
    base=${f##*/}; stem=$(printf '%s' "${base%.*}" | tr 'A-Z' 'a-z'); ext=$(printf '%s' "${base##*.}" | tr 'A-Z' 'a-z')
    [ "$stem" = "$want" ] || continue
    [ -z "$only" ] || [ "$ext" = "$only" ] || continue
    rm -f -- "$f"
  done
}
case "${1:-}" in ''|*/*) echo "no image name" >&2; exit 2;; esac
)";

}  // namespace

std::string scripts_folder(const Files& files, Edition e) {
  if (e != Edition::station) return "c:\\Program Files\\ImageJ\\";
  return files.file_exists(texts::kImageJPrgsMarker) ? texts::kImageJPrgs : texts::kImageJDefault;
}

IoStatus install_scripts(const Files& files, Edition e, const std::filesystem::path& tool_dir) {
  const std::string folder = scripts_folder(files, e);
  if (auto st = files.make_folder(folder); !st) return st;
  const auto& paths = files.paths();
  const std::string vars = "import=" + sh_quote(paths.host(texts::kImportDir).string()) +
                           "\nimages=" + sh_quote(paths.host(texts::kImagesDir).string()) +
                           "\ntool=" + sh_quote((tool_dir / "orvexa-process").string()) + "\n";
  auto process = [&](const char* name, const char* type, bool nopro, const char* in = "$import",
                     const char* extra = "") {
    return ScriptText{name, header(name, "process one delivered image into <name>.tif in the import folder") + vars +
                                "exec \"$tool\" --in-dir \"" + in + "\" --out-dir \"$import\" --type " + type +
                                (nopro ? " --nopro" : "") + extra + " -- \"$@\"\n"};
  };
  std::vector<ScriptText> all = {
      process(scripts::kRaw, "NEF", false),
      process(scripts::kImg, "IMG", false),
      process(scripts::kBmp, "BMP", false),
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
           vars + "case \"${1:-}\" in ''|*/*) echo \"no image name\" >&2; exit 2;; esac\n"
                  "cp -f -- \"$import/$1.tif\" \"$images/$1.tif\"\n"
                  "exec \"$tool\" --to-dicom \"$import/$1.tif\" \"$images/$1.dcm\"\n"},
      {scripts::kCleanup, header(scripts::kCleanup, "remove the delivered and the result image of <name>") + vars +
                              kRemoveByName + "remove_named \"$import\" \"$1\"\n"},
      {scripts::kCleanupKodak,
       header(scripts::kCleanupKodak, "remove a Kodak image of <name> and its result") + vars + kRemoveByName +
           "remove_named \"$images\" \"$1\" dcm\nremove_named \"$import\" \"$1\" tif\n"},
      {scripts::kStartupCleanup,
       header(scripts::kStartupCleanup, "clear what an interrupted run left: results and the tool's temporary files") +
           vars +
           "for f in \"$import\"/*; do\n  [ -f \"$f\" ] || continue\n  case $(printf '%s' \"${f##*/}\" | tr 'A-Z' 'a-z') in\n"
           "    *.tif|.*.tmp*) rm -f -- \"$f\";;\n  esac\ndone\nexit 0\n"},
  };
  if (e == Edition::records) {
    auto dicom = [&](const char* name, const char* type, bool nopro) {
      return process(name, type, nopro, "$import", " --result dcm");
    };
    all.push_back(dicom(scripts::kCcRaw, "NEF", false));
    all.push_back(dicom(scripts::kCcJpg, "JPG", false));
    all.push_back(dicom(scripts::kCcAvi, "AVI", false));
    all.push_back(dicom(scripts::kCcAviNopro, "AVI", true));
    all.push_back(dicom(scripts::kCcXyz, "XYZ", false));
    all.push_back(dicom(scripts::kCcXyzNopro, "XYZ", true));
    all.push_back({scripts::kCcExport, header(scripts::kCcExport, "keep the study's DICOM file: copy it to the images folder") + vars +
                                           "case \"${1:-}\" in ''|*/*) echo \"no image name\" >&2; exit 2;; esac\n"
                                           "cp -f -- \"$import/$1.dcm\" \"$images/$1.dcm\"\n"});
  }
  for (const auto& s : all) {
    const std::string path = folder + s.name;
    if (auto st = files.write_atomic(path, s.body); !st) return st;
  }
  return {};
}

}  // namespace orvexa
