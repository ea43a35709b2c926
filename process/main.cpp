// orvexa-process: what the station's processing scripts call. See README.md.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "platform/text.h"
#include "process/exposure.h"
#include "process/file_io.h"
#include "process/file_readers.h"
#include "process/jpeg_export.h"
#include "process/pipeline.h"
#include "process/writers.h"

namespace op = orvexa::process;

namespace {

constexpr int kUsage = 2, kInput = 3, kOutput = 4;

const char* const kHelp =
    "usage: orvexa-process --in-dir DIR --out-dir DIR [--type NEF|IMG|BMP|XYZ|ORX|IDX|DCM|JPG|AVI]\n"
    "                      [--nopro] [--values 16|18] [--threads N]\n"
    "                      [--dicom FILE] [--patient-name NAME] [--patient-id ID] [--study TEXT]\n"
    "                      [--orientation ROW\\COL] [--result tif|dcm] [--header STUDY.txt]\n"
    "                      [--calibration FILE] [--targets FILE] [--species S] [--region R] ARGS...\n"
    "       orvexa-process --to-dicom RESULT.tif OUT.dcm [--patient-name NAME] [--patient-id ID] [--study TEXT]\n"
    "                      [--orientation ROW\\COL] [--header STUDY.txt]\n"
    "       orvexa-process --copy SOURCE TARGET\n"
    "       orvexa-process --file-store RESULT.dcm STORE\n"
    "       orvexa-process --to-jpeg SOURCE.dcm__FOLDER\\NAME   (station paths, backslashes doubled)\n"
    "       orvexa-process --help\n"
    "ARGS are the arguments the processing script received: one token (plain job)\n"
    "or three (CR raw job). Reads <name>.<ext> from --in-dir, writes <name>.tif\n"
    "into --out-dir. Exit status: 0 done, 2 bad command line, 3 unreadable input,\n"
    "4 result not written.\n";

struct Options {
  std::string in_dir, out_dir, type, dicom;
  std::string result = "tif";                  // the result file the station waits for
  std::string to_dicom_in, to_dicom_out;       // export mode
  std::string copy_from, copy_to;              // the export's copy
  std::string header;                          // the records edition's study header
  std::string calibration, targets;            // the exposure index's settings files
  std::string species, region;                 // what the target is looked up by
  std::string store_in, store_root;            // filing into the viewer's file store
  std::optional<std::string> to_jpeg;          // the records edition's JPEG export
  bool copy = false;
  bool nopro = false;
  bool orientation_given = false;
  std::optional<int> values;
  int threads = 0;
  op::DicomInfo info;
  std::vector<std::string> args;
};

// The entry itself, not what a link points to.
bool is_regular(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Two paths for one entry: the same name in the same folder, however the
// folder is spelled. A file that does not exist yet is only the same as
// another by its spelling.
bool same_file(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& p) {
    const std::size_t slash = p.find_last_of('/');
    return std::pair{slash == std::string::npos ? std::string(".") : p.substr(0, slash + 1),
                     slash == std::string::npos ? p : p.substr(slash + 1)};
  };
  const auto [da, fa] = split(a);
  const auto [db, fb] = split(b);
  if (fa != fb) return false;
  struct stat sa{}, sb{};
  if (::stat(da.c_str(), &sa) != 0 || ::stat(db.c_str(), &sb) != 0) return da == db;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "<name>.<ext>" in `dir` with `ext` among `exts`, the extension in any
// case (the receptors write ".NEF" and ".nef" alike). An exact-case name
// wins over other spellings. Only regular files count; the first entry of
// the name that is something else (a link, a FIFO) goes to `refused`.
std::optional<std::string> find_image(const std::string& dir, const std::string& name,
                                      const std::vector<std::string>& exts, std::string* found_ext,
                                      std::string* refused = nullptr) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  bool best_exact = false;
  while (dirent* e = ::readdir(d)) {
    const std::string f = e->d_name;
    const std::size_t dot = f.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string stem = f.substr(0, dot), ext = orvexa::to_upper(f.substr(dot + 1));
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
    const bool exact = stem == name;
    if (!exact && !orvexa::iequals(stem, name)) continue;
    const std::string path = dir + "/" + f;
    if (!is_regular(path)) {
      if (refused && refused->empty()) *refused = path;
      continue;
    }
    if (!best || (exact && !best_exact) || (exact == best_exact && f < best->substr(dir.size() + 1))) {
      best = path;
      best_exact = exact;
      if (found_ext) *found_ext = ext;
    }
  }
  ::closedir(d);
  return best;
}

// Two directions (the row's, the column's), each a run of the capital
// letters of the DICOM direction terms.
bool orientation_ok(const std::string& v) {
  const std::size_t bs = v.find('\\');
  if (bs == std::string::npos || bs == 0 || bs + 1 == v.size() || bs > 8 || v.size() - bs - 1 > 8) return false;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (i != bs && !(v[i] >= 'A' && v[i] <= 'Z')) return false;
  return true;
}

int parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        std::cerr << "orvexa-process: " << what << " needs a value\n";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
    std::optional<std::string> v;
    if (a == "--in-dir") { if (!(v = value("--in-dir"))) return kUsage; o.in_dir = *v; }
    else if (a == "--out-dir") { if (!(v = value("--out-dir"))) return kUsage; o.out_dir = *v; }
    else if (a == "--type") { if (!(v = value("--type"))) return kUsage; o.type = *v; }
    else if (a == "--dicom") { if (!(v = value("--dicom"))) return kUsage; o.dicom = *v; }
    else if (a == "--result") {
      if (!(v = value("--result"))) return kUsage;
      if (*v != "tif" && *v != "dcm") {
        std::cerr << "orvexa-process: --result is tif or dcm, not \"" << *v << "\"\n";
        return kUsage;
      }
      o.result = *v;
    } else if (a == "--to-dicom") {
      if (i + 2 >= argc) {
        std::cerr << "orvexa-process: --to-dicom needs the result TIFF and the DICOM file\n";
        return kUsage;
      }
      o.to_dicom_in = argv[++i];
      o.to_dicom_out = argv[++i];
    } else if (a == "--copy") {
      if (i + 2 >= argc) {
        std::cerr << "orvexa-process: --copy needs the source and the target file\n";
        return kUsage;
      }
      o.copy = true;
      o.copy_from = argv[++i];
      o.copy_to = argv[++i];
    }
    else if (a == "--header") { if (!(v = value("--header"))) return kUsage; o.header = *v; }
    else if (a == "--calibration") { if (!(v = value("--calibration"))) return kUsage; o.calibration = *v; }
    else if (a == "--targets") { if (!(v = value("--targets"))) return kUsage; o.targets = *v; }
    else if (a == "--species") { if (!(v = value("--species"))) return kUsage; o.species = *v; }
    else if (a == "--region") { if (!(v = value("--region"))) return kUsage; o.region = *v; }
    else if (a == "--file-store") {
      if (i + 2 >= argc) {
        std::cerr << "orvexa-process: --file-store needs the DICOM file and the file store's folder\n";
        return kUsage;
      }
      o.store_in = argv[++i];
      o.store_root = argv[++i];
    }
    else if (a == "--to-jpeg") { if (!(v = value("--to-jpeg"))) return kUsage; o.to_jpeg = *v; }
    else if (a == "--patient-name") { if (!(v = value("--patient-name"))) return kUsage; o.info.patient_name = *v; }
    else if (a == "--patient-id") { if (!(v = value("--patient-id"))) return kUsage; o.info.patient_id = *v; }
    else if (a == "--study") { if (!(v = value("--study"))) return kUsage; o.info.study_description = *v; }
    else if (a == "--orientation") {
      if (!(v = value("--orientation"))) return kUsage;
      if (!orientation_ok(*v)) {
        std::cerr << "orvexa-process: --orientation is ROW\\COL in capital letters (for example CD\\V), not \"" << *v
                  << "\"\n";
        return kUsage;
      }
      o.info.orientation = *v;
      o.orientation_given = true;
    }
    else if (a == "--nopro") o.nopro = true;
    else if (a == "--values") {
      if (!(v = value("--values"))) return kUsage;
      if (*v != "16" && *v != "18") {
        std::cerr << "orvexa-process: --values is 16 or 18, not \"" << *v << "\"\n";
        return kUsage;
      }
      o.values = std::stoi(*v);
    } else if (a == "--threads") {
      if (!(v = value("--threads"))) return kUsage;
      o.threads = orvexa::read_int(*v);
      if (o.threads < 1 || o.threads > 64) {
        std::cerr << "orvexa-process: --threads is 1 to 64, not \"" << *v << "\"\n";
        return kUsage;
      }
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.args.emplace_back(argv[i]);
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::cerr << "orvexa-process: unknown option " << a << "\n" << kHelp;
      return kUsage;
    } else {
      o.args.push_back(a);
    }
  }
  if (!o.to_dicom_in.empty() || o.copy || !o.store_in.empty() || o.to_jpeg) return -1;
  if (o.in_dir.empty() || o.out_dir.empty() || o.args.empty()) {
    std::cerr << "orvexa-process: --in-dir, --out-dir and the job arguments are needed\n" << kHelp;
    return kUsage;
  }
  return -1;
}

// The text of a file of at most 64 KiB (one byte more is read, to know it
// is larger); an exception naming `what` when it cannot be read or is larger.
std::string read_capped(const std::string& path, const char* what) {
  const op::Fd fd = op::open_input(path);
  std::string text(64 * 1024 + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > 64 * 1024) throw std::runtime_error(std::string("too large for ") + what);
  text.resize(got);
  return text;
}

// A small settings file as text: nullopt when it does not exist (the
// feature is simply not set up), an exception for anything else wrong.
std::optional<std::string> read_small_file(const std::string& path, const char* what) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  return read_capped(path, what);
}

// The exposure index's settings for this receptor, species and region.
// They only add a statement to the result: a file that is missing leaves
// the index out, one that cannot be read or has bad lines is warned about
// and what is usable of it is used, and the job goes on either way.
struct ExposureSettings {
  std::optional<op::Calibration> calibration;
  std::optional<double> target;
};

ExposureSettings exposure_settings(const Options& o, const std::string& receptor, const op::DicomInfo& info) {
  ExposureSettings s;
  if (o.calibration.empty()) return s;
  const auto load = [](const std::string& path, const char* what) -> std::optional<std::string> {
    try {
      return read_small_file(path, what);
    } catch (const std::exception& e) {
      std::cerr << "orvexa-process: warning: " << path << ": " << e.what() << "; no exposure index\n";
      return std::nullopt;
    }
  };
  const auto cal_text = load(o.calibration, "a calibration file");
  if (!cal_text) return s;
  std::vector<std::string> warnings;
  const auto cals = op::parse_calibrations(*cal_text, warnings);
  for (const auto& w : warnings) std::cerr << "orvexa-process: warning: " << o.calibration << ": " << w << "\n";
  const op::Calibration* cal = op::find_calibration(cals, receptor);
  if (!cal) return s;
  s.calibration = *cal;
  const std::string species = !o.species.empty() ? o.species : info.study ? info.study->species : std::string();
  const std::string region = !o.region.empty() ? o.region : info.study ? info.study->region : std::string();
  if (o.targets.empty() || species.empty() || region.empty()) return s;
  const auto target_text = load(o.targets, "a targets file");
  if (!target_text) return s;
  warnings.clear();
  const auto targets = op::parse_targets(*target_text, warnings);
  for (const auto& w : warnings) std::cerr << "orvexa-process: warning: " << o.targets << ": " << w << "\n";
  if (const op::Target* t = op::find_target(targets, species, region)) s.target = t->index;
  return s;
}

// The study header, when one was named: it is outside input (typed by the
// operator), so it is read only as a small regular file.
bool read_header(const Options& o, op::DicomInfo& info) {
  if (o.header.empty()) return true;
  try {
    info.study = op::parse_study(read_capped(o.header, "a study header"));
    for (const auto& w : info.study->warnings) std::cerr << "orvexa-process: warning: " << o.header << ": " << w << "\n";
    return true;
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << o.header << ": " << e.what() << "\n";
    return false;
  }
}

// The export step: a finished result, as it is, into a DICOM file.
int to_dicom(const Options& o) {
  op::Image img;
  op::DicomInfo info = o.info;
  if (!read_header(o, info)) return kInput;
  try {
    std::string description;
    img = op::read_tiff(o.to_dicom_in, &description);
    op::read_result_description(description, info);
    if (o.orientation_given) info.orientation = o.info.orientation;  // the operator's word over the result's
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << o.to_dicom_in << ": " << e.what() << "\n";
    return kInput;
  }
  try {
    op::write_dicom(o.to_dicom_out, img, op::Geometry{}, nullptr, info);
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kOutput;
  }
  return 0;
}

// A file operation's status: what could not be read is the input's fault,
// anything else the output's.
template <typename F>
int file_step(F step) {
  try {
    step();
  } catch (const op::ReadError& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kInput;
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kOutput;
  }
  return 0;
}

// The export's copy of a result: see file_io.h for why not cp.
int copy(const Options& o) {
  return file_step([&] { op::copy_file(o.copy_from, o.copy_to); });
}

int file_store(const Options& o) {
  return file_step([&] {
    for (const auto& note : op::file_into_store(o.store_in, o.store_root))
      std::cerr << "orvexa-process: warning: " << note << "\n";
  });
}

// The records edition's JPEG export: station paths, mapped as the station
// maps them ($ORVEXA_ROOT, which the installed script sets).
int to_jpeg(const Options& o) {
  op::JpegJob job;
  try {
    job = op::parse_jpeg_argument(*o.to_jpeg, orvexa::Paths(orvexa::Paths::default_root()));
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kUsage;
  }
  return file_step([&] { op::write_jpeg(job); });
}

int run(Options& o) {
  if (o.to_jpeg) return to_jpeg(o);
  if (!o.to_dicom_in.empty()) return to_dicom(o);
  if (o.copy) return copy(o);
  if (!o.store_in.empty()) return file_store(o);
  if (!read_header(o, o.info)) return kInput;
  std::optional<op::Kind> kind;
  if (!o.type.empty()) {
    kind = op::kind_from_name(o.type);
    if (!kind) {
      std::cerr << "orvexa-process: unknown --type \"" << o.type << "\" (NEF, IMG, BMP, XYZ, ORX, IDX, DCM, JPG or AVI)\n";
      return kUsage;
    }
  }
  std::vector<std::string> exts;
  if (kind) exts.push_back(op::kind_extension(*kind));
  else exts = {"NEF", "IMG", "BMP", "XYZ", "ORX", "DCM", "JPG", "AVI"};

  op::Job job;
  try {
    job = op::parse_job(o.args, o.values, [&](const std::string& name) {
      return find_image(o.in_dir, name, exts, nullptr).has_value();
    });
  } catch (const std::invalid_argument& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kUsage;
  }
  for (const auto& w : job.warnings) std::cerr << "orvexa-process: warning: " << w << "\n";
  if (job.name.empty() || job.name.find('/') != std::string::npos) {
    std::cerr << "orvexa-process: no usable image name in \"" << o.args[0] << "\"\n";
    return kUsage;
  }

  std::string ext, refused;
  const auto path = find_image(o.in_dir, job.name, exts, &ext, &refused);
  if (!path && !refused.empty()) {
    try {
      op::open_input(refused);  // says what the entry is
    } catch (const op::ReadError& e) {
      std::cerr << "orvexa-process: " << e.what() << "\n";
      return kInput;
    }
  }
  if (!path) {
    std::cerr << "orvexa-process: no image " << job.name << "." << (kind ? op::kind_extension(*kind) : "{NEF,IMG,BMP,XYZ,ORX,DCM,JPG,AVI}")
              << " in " << o.in_dir << "\n";
    return kInput;
  }
  if (!kind) kind = op::kind_from_name(ext);

  const int threads = o.threads > 0 ? o.threads : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  op::Image img;
  op::Receptor receptor;
  try {
    img = op::read_image(nullptr, *path, *kind, {job.width, job.height}, &receptor, job.fourth);
  } catch (const std::exception& e) {  // ReadError, and bad_alloc on a starved machine
    std::cerr << "orvexa-process: " << *path << ": " << e.what() << "\n";
    return kInput;
  }
  // Every result is created before the work starts, so a folder that cannot
  // be written is told at once, and they are put in place together: a run
  // that fails leaves none of them.
  const std::string out = o.out_dir + "/" + job.name + "." + o.result;
  std::optional<op::OutputFile> dicom_file, result_file;
  try {
    if (!o.dicom.empty()) {
      if (same_file(o.dicom, out)) {
        std::cerr << "orvexa-process: --dicom " << o.dicom << " is the result file itself\n";
        return kUsage;
      }
      dicom_file.emplace(o.dicom);
    }
    result_file.emplace(out);
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kOutput;
  }
  // The index is taken from the image as delivered, before the recipe
  // changes it.
  std::optional<op::ExposureIndex> exposure;
  if (const ExposureSettings es = exposure_settings(o, op::kind_name(*kind), o.info); es.calibration)
    exposure = op::exposure_index(img, *es.calibration, es.target);
  const op::Finish fin = op::run_recipe(img, job.recipe, o.nopro, threads);
  const op::Lut* window = fin.window.empty() ? nullptr : &fin.window;
  try {
    op::DicomInfo info = o.info;
    info.stamp = job.stamp;
    info.plate = receptor.plate;
    if (*kind == op::Kind::img) info.detector = "DIRECT";  // a DR panel's file
    else if (*kind == op::Kind::nef || *kind == op::Kind::jpg || *kind == op::Kind::avi) info.detector = "SCINTILLATOR";
    info.row_mm = receptor.row_mm;
    info.col_mm = receptor.col_mm;
    info.exposure = exposure;
    if (dicom_file) op::write_dicom(*dicom_file, img, fin.geometry, window, info, threads);
    if (o.result == "dcm") op::write_dicom(*result_file, img, fin.geometry, window, info, threads);
    else op::write_tiff(*result_file, img, fin.geometry, window, info, threads);
    op::commit_together({dicom_file ? &*dicom_file : nullptr, &*result_file});
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kOutput;
  }
  if (exposure) {
    std::cout << "exposure-index=" << op::decimal_string(exposure->index);
    if (exposure->target)
      std::cout << " target-exposure-index=" << op::decimal_string(*exposure->target)
                << " deviation-index=" << op::decimal_string(*exposure->deviation);
    std::cout << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  op::remove_temporary_on_signals();
  Options o;
  if (const int rc = parse_options(argc, argv, o); rc >= 0) return rc;
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "orvexa-process: " << e.what() << "\n";
    return kInput;
  }
}
