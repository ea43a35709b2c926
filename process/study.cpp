#include "process/study.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "formats/uid.h"
#include "platform/text.h"
#include "process/file_io.h"
#include "process/file_readers.h"

namespace orvexa::process {

namespace {

// "12/15/2026" (month/day/year, the station's short date) as YYYYMMDD.
std::string date_of(std::string_view shown) {
  int part[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t from = at;
    while (at < shown.size() && shown[at] >= '0' && shown[at] <= '9') ++at;
    if (at == from || at - from > 4) return {};
    part[i] = read_int(shown.substr(from, at - from));
    if (i < 2) {
      if (at >= shown.size() || shown[at] != '/') return {};
      ++at;
    }
  }
  const int m = part[0], d = part[1], y = part[2];
  if (at != trim_right(shown).size() || m < 1 || m > 12 || d < 1 || d > 31 || y < 1900 || y > 9999) return {};
  const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return std::to_string(y) + two(m) + two(d);
}

bool digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Study parse_study(std::string_view text) {
  Study s;
  bool patid = false, animalid = false;
  for (const std::string& line : split_lines(text)) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    const std::string key = to_lower(line.substr(0, bar));
    const std::string value = line.substr(bar + 1);
    const std::string v = trim_right(value);
    if (key == "patname") s.owner_name = v;
    else if (key == "patid") s.owner_id = trim(v), patid = true;
    else if (key == "animalid") s.animal_id = trim(v), animalid = true;
    else if (key == "patdob") s.dob = digits(trim(v), 8) ? trim(v) : std::string();
    else if (key == "studydt") s.study_date = date_of(trim(v));
    else if (key == "species") s.species = v;
    else if (key == "breed") s.breed = v;
    else if (key == "region") s.region = v;
    else if (key == "studydesc") s.description = v;
    else if (key == "kvp") s.kvp = trim(v);
    else if (key == "mas") s.mas = trim(v);
    else if (key == "doctor") s.doctor = v;
    else if (key == "clinic") s.clinic = v;
    else if (key == "pixelspacing") {
      const std::size_t bs = v.find('\\');
      if (bs != std::string::npos) {
        s.row_mm = read_real(v.substr(0, bs));
        s.col_mm = read_real(v.substr(bs + 1));
        if (s.row_mm <= 0 || s.col_mm <= 0 || s.row_mm > 10 || s.col_mm > 10) s.row_mm = s.col_mm = 0;
      }
    } else if (key == "modality") s.modality = trim(v);
    else if (key == "neutered") s.neutered = trim(v);
    else if (key == "sex") s.sex = trim(v);
    else if (key == "accession") s.accession = trim(v);
    else if (key == "studyuid") {
      // Only a well-formed UID replaces the derived one: it names the
      // study's folder in the file store.
      const std::string u = trim(v);
      if (const std::string fault = formats::uid_fault(u); fault.empty()) s.study_uid = u;
      else if (!u.empty())
        s.warnings.push_back("the study UID \"" + formats::uid_shown(u) + "\" " + fault +
                             "; a UID derived from the study is used");
    } else if (key == "seriesuid") {
      const std::string u = trim(v);
      if (const std::string fault = formats::uid_fault(u); fault.empty()) s.series_uid = u;
      else if (!u.empty())
        s.warnings.push_back("the series UID \"" + formats::uid_shown(u) + "\" " + fault +
                             "; the image gets a series of its own");
    } else if (key == "reqprocid") s.requested_procedure_id = trim(v);
    else if (key == "reqproc") s.requested_procedure = v;
    else if (key == "spsid") s.step_id = trim(v);
    else if (key == "spsdesc") s.step_description = v;
    else if (key == "receptor") s.receptor_from_image = iequals(trim(v), "image");
    else if (key == "exptime") s.exposure_ms = trim(v);
    else if (key == "station") s.station_name = trim(v);
  }
  if (!patid || !animalid) throw std::runtime_error("not a study header (no patid or animalid line)");
  if (s.modality != "CR" && s.modality != "DX")
    throw std::runtime_error("the study header's modality is \"" + s.modality + "\", not CR or DX");
  // The description is species, name and region joined by ":"; the name is
  // what lies between the known species and region, whatever it holds.
  const std::string& d = s.description;
  const std::string head = s.species + ":";
  if (d.size() >= head.size() + 1 + s.region.size() && d.compare(0, head.size(), head) == 0 &&
      iequals(std::string_view(d).substr(d.size() - s.region.size()), s.region) &&
      d[d.size() - s.region.size() - 1] == ':')
    s.animal_name = d.substr(head.size(), d.size() - head.size() - s.region.size() - 1);
  return s;
}

namespace {

// The chart's region names that are, or plainly mean, a defined term of
// Body Part Examined, with the term's SNOMED CT code for the DX object's
// Anatomic Region Sequence.
struct Part {
  const char* region;
  BodyPart part;
};
const Part kParts[] = {
    {"THORAX", {"CHEST", "43799004", "Chest"}},
    {"CHEST", {"CHEST", "43799004", "Chest"}},
    {"ABDOMEN", {"ABDOMEN", "818981001", "Abdomen"}},
    {"PELVIS", {"PELVIS", "816092008", "Pelvis"}},
    {"SKULL", {"SKULL", "89546000", "Skull"}},
    {"HEAD", {"HEAD", "69536005", "Head"}},
    {"NECK", {"NECK", "45048000", "Neck"}},
    {"SHOULDER", {"SHOULDER", "16982005", "Shoulder"}},
    {"ELBOW", {"ELBOW", "127949000", "Elbow"}},
    {"KNEE", {"KNEE", "72696002", "Knee"}},
    {"STIFLE", {"KNEE", "72696002", "Knee"}},
    {"HIP", {"HIP", "29836001", "Hip"}},
    {"HIPS", {"HIP", "29836001", "Hip"}},
    {"ANKLE", {"ANKLE", "70258002", "Ankle joint"}},
    {"FOOT", {"FOOT", "56459004", "Foot"}},
    {"HAND", {"HAND", "85562004", "Hand"}},
    {"JAW", {"JAW", "661005", "Jaw region"}},
    {"HEART", {"HEART", "80891009", "Heart"}},
    {"C-SPINE", {"CSPINE", "122494005", "Cervical spine"}},
    {"CSPINE", {"CSPINE", "122494005", "Cervical spine"}},
    {"T-SPINE", {"TSPINE", "122495006", "Thoracic spine"}},
    {"TSPINE", {"TSPINE", "122495006", "Thoracic spine"}},
    {"L-SPINE", {"LSPINE", "122496007", "Lumbar spine"}},
    {"LSPINE", {"LSPINE", "122496007", "Lumbar spine"}},
    {"SPINE", {"SPINE", "421060004", "Spine"}},
    {"WHOLE BODY", {"WHOLEBODY", "38266002", "Entire body"}},
};

// The region's name in upper case, split into words at anything that is no
// letter, digit or hyphen.
std::vector<std::string> words_of(std::string_view region) {
  std::vector<std::string> out;
  std::string w;
  for (char c : to_upper(region)) {
    const bool part = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (part) w += c;
    else if (!w.empty()) out.push_back(std::move(w)), w.clear();
  }
  if (!w.empty()) out.push_back(std::move(w));
  return out;
}

// The words that name a view (and its side), which a region's name may
// carry after the part of the body.
bool view_word(const std::string& w) {
  static const char* const kWords[] = {"VD",  "DV", "CDCR", "DPA", "DPL", "ML", "LM",    "LERTL", "RTLEL", "LAT",
                                       "LATERAL", "RL", "LL", "R", "L", "RT", "LT", "RIGHT", "LEFT"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* k) { return w == k; });
}

}  // namespace

const BodyPart* body_part(std::string_view region) {
  const auto find = [](const std::string& r) -> const BodyPart* {
    for (const Part& p : kParts)
      if (r == p.region) return &p.part;
    return nullptr;
  };
  if (const BodyPart* whole = find(to_upper(trim(region)))) return whole;
  // "Thorax VD", "Stifle - Lateral": the part before the view's words.
  std::vector<std::string> w = words_of(region);
  while (!w.empty() && view_word(w.back())) w.pop_back();
  std::string rest;
  for (const std::string& x : w) rest += (rest.empty() ? "" : " ") + x;
  return rest.empty() ? nullptr : find(rest);
}

const char* view_position(std::string_view region) {
  // The quadruped terms themselves, as a region's name may carry them.
  static const char* const kTerms[] = {"VD", "DV", "CDCR", "DPA", "DPL", "ML", "LM", "LERTL", "RTLEL"};
  const char* found = nullptr;
  int views = 0;
  bool lateral = false;
  const char* side = nullptr;
  for (const std::string& x : words_of(region)) {
    const auto term = std::find_if(std::begin(kTerms), std::end(kTerms), [&](const char* t) { return x == t; });
    // A right lateral lies on its right side: the beam passes from left to right.
    const char* v = term != std::end(kTerms) ? *term : x == "RL" ? "LERTL" : x == "LL" ? "RTLEL" : nullptr;
    if (v) found = v, ++views;
    else if (x == "LAT" || x == "LATERAL") lateral = true;
    else if (x == "R" || x == "RT" || x == "RIGHT") side = side ? "" : "LERTL";
    else if (x == "L" || x == "LT" || x == "LEFT") side = side ? "" : "RTLEL";
  }
  if (lateral) {
    // A lateral counts only with exactly one side named.
    if (side && *side) found = side, ++views;
    else return nullptr;
  }
  return views == 1 ? found : nullptr;
}

std::string to_utf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    bool ok = more >= 0 && c != 0xC0 && c != 0xC1 && c <= 0xF4 && i + static_cast<std::size_t>(more) < s.size();
    for (int k = 1; ok && k <= more; ++k)
      ok = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s.substr(i, static_cast<std::size_t>(more) + 1));
      i += static_cast<std::size_t>(more) + 1;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

std::string study_uid(const Study& s) {
  // A 128-bit hash of what makes the study as the decimal of a "2.25." UID
  // (the form DICOM gives UUID-derived UIDs), no more than 44 characters.
  const std::string key = "orvexa-study\x1f" + s.owner_id + "\x1f" + s.animal_id + "\x1f" + s.study_date + "\x1f" +
                          to_upper(s.description);
  // FNV-1a over 128 bits (its published offset basis and prime).
  __extension__ typedef unsigned __int128 u128;
  u128 h = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
  const u128 prime = (static_cast<u128>(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;
  for (unsigned char c : key) {
    h ^= c;
    h *= prime;
  }
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(h % 10)));
    h /= 10;
  } while (h != 0);
  return "2.25." + digits;
}

namespace {

std::string xml_text(std::string_view v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string element(const DcmDataset& ds, const DcmTagKey& key) {
  OFString v;
  if (const_cast<DcmDataset&>(ds).findAndGetOFStringArray(key, v).bad()) return {};
  return trim(std::string(v.c_str()));
}

// Why the entry `name` of the folder `dir` could not be opened as a folder
// itself: what it is when it is something else, else the system's reason.
std::string not_a_folder(int dir, const std::string& name, int err) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return std::strerror(err);
  return S_ISLNK(st.st_mode) ? "it is a symbolic link, not a folder; it is not followed" : "it is not a folder";
}

}  // namespace

std::string study_xml(const std::string& uid, const std::string& patient_id, const std::string& date,
                      const std::string& time, const std::string& description,
                      const std::vector<std::string>& images) {
  // The four attributes the export window reads share one line.
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<StudyXml>\r\n<Study UID=\"" + xml_text(uid) +
                  "\">\r\n";
  x += "<Attribute Tag=\"00100020\" VR=\"LO\">" + xml_text(patient_id) + "</Attribute>" +
       "<Attribute Tag=\"00080020\" VR=\"DA\">" + xml_text(date) + "</Attribute>" +
       "<Attribute Tag=\"00080030\" VR=\"TM\">" + xml_text(time) + "</Attribute>" +
       "<Attribute Tag=\"00081030\" VR=\"LO\">" + xml_text(description) + "</Attribute>\r\n";
  for (const std::string& i : images) x += "<Instance File=\"" + xml_text(i) + "\"/>\r\n";
  return x + "</Study>\r\n</StudyXml>\r\n";
}

std::vector<std::string> file_into_store(const std::string& dicom, const std::string& store_root) {
  set_up_dcmtk();
  // Read and copied from one opened file, so what is filed is what was read.
  const Fd in = open_input(dicom);
  DcmFileFormat file;
  if (const OFCondition c = file.loadFile(fd_path(in).c_str()); c.bad())
    throw ReadError(dicom + ": not a DICOM file (" + c.text() + ")");
  DcmDataset& ds = *file.getDataset();
  const std::string study = element(ds, DCM_StudyInstanceUID), sop = element(ds, DCM_SOPInstanceUID);
  // Both name entries of the store: nothing but a UID may.
  for (const auto& [what, uid] : {std::pair{"Study Instance UID", &study}, std::pair{"SOP Instance UID", &sop}})
    if (const std::string fault = formats::uid_fault(*uid); !fault.empty())
      throw ReadError(dicom + ": its " + what + " \"" + formats::uid_shown(*uid) + "\" " + fault +
                      "; nothing is filed");
  // The viewer makes its store when it is installed; a station without the
  // viewer yet still keeps its results there for it. The store's own folder
  // is taken as the installation has it; what lies in it belongs to the
  // viewer and whoever else writes there, so the study's folder is opened as
  // the entry itself and everything is written through that descriptor: a
  // link standing there (or put there meanwhile) is never followed.
  std::error_code ec;
  std::filesystem::create_directories(store_root, ec);
  if (ec) throw WriteError(store_root + ": " + ec.message());
  const Fd root(::open(store_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) throw WriteError(store_root + ": " + std::strerror(errno));
  const std::string folder = store_root + "/" + study;
  if (::mkdirat(root.get(), study.c_str(), 0777) != 0 && errno != EEXIST)
    throw WriteError(folder + ": " + std::strerror(errno));
  const Fd dir(::openat(root.get(), study.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) throw WriteError(folder + ": " + not_a_folder(root.get(), study, errno) + "; nothing is filed");
  const std::string at = fd_path(dir) + "/";
  copy_file(in, dicom, at + sop + ".dcm", folder + "/" + sop + ".dcm");

  std::vector<std::string> images, notes;
  if (DIR* d = ::fdopendir(::dup(dir.get()))) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() <= 4 || !iequals(n.substr(n.size() - 4), ".dcm") || n[0] == '.') continue;
      struct stat st{};
      if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      if (S_ISREG(st.st_mode)) images.push_back(n);
      else
        notes.push_back(folder + "/" + n + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a file") +
                        "; it is left out of studyXml.xml");
    }
    ::closedir(d);
  }
  std::sort(images.begin(), images.end());
  std::sort(notes.begin(), notes.end());
  const std::string xml = study_xml(study, element(ds, DCM_PatientID), element(ds, DCM_StudyDate),
                                    element(ds, DCM_StudyTime), element(ds, DCM_StudyDescription), images);
  OutputFile out(at + "studyXml.xml", folder + "/studyXml.xml");
  if (!out.write(xml.data(), xml.size())) out.fail("studyXml.xml: cannot be written");
  out.commit();
  return notes;
}

}  // namespace orvexa::process
