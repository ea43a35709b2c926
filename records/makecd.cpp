#include "records/makecd.h"

#include <algorithm>

#include "core/texts.h"
#include "platform/text.h"

namespace orvexa::records {

namespace {

// At most `n` characters of `s` from `from`; nothing when `from` is past the
// end. Values are only ever taken this way, so none reaches past its line.
std::string_view part(std::string_view s, std::size_t from, std::size_t n) {
  if (from >= s.size()) return {};
  return s.substr(from, n);
}

// The text after `marker` in `line` (at most `n` characters), nothing when
// the line has no such marker.
std::string_view value_after(std::string_view line, std::string_view marker, std::size_t n) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return {};
  return part(line, at + marker.size(), n);
}

// The viewer escapes its values as XML does.
std::string xml_unescape(std::string_view s) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&')
      for (const auto& [name, c] : kEntities)
        if (s.substr(i, name.size()) == name) {
          out += c;
          i += name.size();
          done = true;
          break;
        }
    if (!done) out += s[i++];
  }
  return out;
}

// A value cut at a byte count may end inside a UTF-8 character; the broken
// character is dropped rather than shown as garbage.
void drop_partial_utf8(std::string& s) {
  std::size_t i = s.size(), cont = 0;
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80 && cont < 3) {
    --i;
    ++cont;
  }
  if (i == 0) return;
  const auto lead = static_cast<unsigned char>(s[i - 1]);
  std::size_t need = 0;
  if ((lead & 0xE0) == 0xC0) need = 1;
  else if ((lead & 0xF0) == 0xE0) need = 2;
  else if ((lead & 0xF8) == 0xF0) need = 3;
  else return;
  if (cont < need) s.resize(i - 1);
}

void blank_controls(std::string& s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
}

// Splits content into lines as it arrives (CR LF, LF or CR), keeping at most
// kMaxLine bytes of each.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> on_line) : on_line_(std::move(on_line)) {}
  void feed(std::string_view chunk) {
    for (char c : chunk) {
      if (after_cr_ && c == '\n') {
        after_cr_ = false;
        continue;
      }
      after_cr_ = false;
      if (c == '\r' || c == '\n') {
        after_cr_ = c == '\r';
        emit();
        continue;
      }
      if (line_.size() < kMaxLine) line_ += c;
      pending_ = true;
    }
  }
  void finish() {
    if (pending_) emit();
  }

 private:
  void emit() {
    on_line_(line_);
    line_.clear();
    pending_ = false;
  }
  std::function<void(std::string_view)> on_line_;
  std::string line_;
  bool after_cr_ = false;
  bool pending_ = false;
};

bool has_backslash(std::string_view s) { return s.find('\\') != std::string_view::npos; }

}  // namespace

std::optional<std::string> study_text(std::string_view line, std::string_view owner_id) {
  const std::size_t at = line.find(kPatientIdMarker);
  if (at == std::string_view::npos || owner_id.empty()) return std::nullopt;
  if (part(line, at + kPatientIdMarker.size(), 6) != owner_id) return std::nullopt;
  const std::string_view d = value_after(line, kStudyDateMarker, 8);
  const std::string_view t = value_after(line, kStudyTimeMarker, 6);
  std::string text;
  text.append(part(d, 4, 2)).append("/").append(part(d, 6, 2)).append("/").append(part(d, 0, 4)).append(" ");
  text.append(part(t, 0, 2)).append(":").append(part(t, 2, 2)).append(" ");
  std::string_view desc = value_after(line, kDescriptionMarker, 35);
  // A description that fills the 35 characters without its end among them
  // is shown as far as it goes.
  if (const std::size_t end = desc.find("</"); end != std::string_view::npos) desc = desc.substr(0, end);
  std::string shown(desc);
  drop_partial_utf8(shown);
  text += xml_unescape(shown);
  blank_controls(text);
  return text;
}

std::vector<std::string> studies_in(std::string_view content, std::string_view owner_id) {
  std::vector<std::string> out;
  LineSplitter lines([&](std::string_view line) {
    if (auto t = study_text(line, owner_id)) out.push_back(std::move(*t));
  });
  lines.feed(content);
  lines.finish();
  return out;
}

std::string jpeg_image_name(std::string_view display_text, int n) {
  std::string name(display_text);
  if (n >= 1) name += "." + std::to_string(n);
  for (char& c : name) {
    if (c == ':' || c == '/' || c == '\\') c = '.';
    else if (c == '"') c = '\'';
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return name;
}

std::optional<std::string> jpeg_argument(std::string_view source, std::string_view jpeg_folder,
                                         std::string_view image_name) {
  std::string whole;
  whole.append(source).append("__").append(jpeg_folder).append(image_name);
  if (whole.find('"') != std::string::npos) return std::nullopt;
  std::string arg = "\"";
  for (char c : whole) {
    if (c == '\\') arg += '\\';
    arg += c;
  }
  return arg + "\"";
}

std::string collision_name(std::string_view name, int attempt) {
  if (attempt <= 1) return std::string(name);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(attempt) + ")" + std::string(name.substr(dot));
}

// ---- the window ----

Tfm_export::Tfm_export(Services services) : svc_(services) {
  window.caption = "Make Patient CD or Export DICOM files or Images";
  la_title.caption = "Images on File for Owner: ";
  bu_selectall.caption = "Select All Images";
  ColorButton3.caption = "De-Select All Images";
  gb_as.caption = " Export Images as ";
  rb_dicom = {"DICOM", true};
  rb_jpeg = {"jpeg", false};
  gb_to.caption = " Export Images to ";
  rb_tocd = {"Patient CD/DVD", true};
  rb_tohd = {"Hard Drive or Other Device", false};
  ed_exdir.text = kDefaultExportFolder;
  ed_exdir.enabled = false;
  Panel1.caption = "...";
  bu_makecd.caption = "Export Images";
  ColorButton1.caption = "Exit";
  db_open.title = "Select Location to Export Images to";
  db_open.initial_dir = kDefaultExportFolder;
  conv_timer_ = svc_.loop.create_timer([this] { conversion_tick(); });
  conv_timer_->set_interval(200);
  conv_timer_->set_enabled(false);
}

Tfm_export::~Tfm_export() {
  conv_timer_.reset();
  // A conversion still running goes on by itself: its result is whole or absent.
}

void Tfm_export::tell(const std::string& text) { svc_.dialogs.show_message(text); }

bool Tfm_export::clean(const std::string& folder, std::initializer_list<const char*> endings) {
  if (!svc_.files.folder_exists(folder)) return true;
  for (const DirEntry& e : svc_.files.list(folder)) {
    if (e.is_folder || has_backslash(e.name)) continue;
    const bool match = std::any_of(endings.begin(), endings.end(), [&](const char* end) { return iends_with(e.name, end); });
    if (!match) continue;
    if (auto st = svc_.files.remove(folder + "\\" + e.name); !st) {
      tell(st.text);
      return false;
    }
  }
  return true;
}

void Tfm_export::FormShow() {
  la_owner.caption = owner.id + " " + owner.last + ", " + owner.first;
  li_files.clear();
  studies.clear();
  clean(kStaging, {"dcm"});

  // The store is the viewer's and anyone may put entries in it: each study
  // folder is read as the folder itself, and a link in the store (to a
  // folder elsewhere, perhaps another practice's data) is passed over and
  // counted, never followed.
  const Files& files = svc_.files;
  std::size_t links = 0;
  for (const DirEntry& e : files.list_beneath(texts::kFileStore, "")) {
    if (e.link) ++links;
    // A name with a backslash cannot be written as a station path.
    if (!e.is_folder || has_backslash(e.name)) continue;
    Files::Reader in = files.open_reader_beneath(texts::kFileStore, e.name + "\\" + kStudyFile);
    if (!in) continue;  // missing, a link, FIFO or unreadable file: it describes no study here
    LineSplitter lines([&](std::string_view line) {
      if (auto t = study_text(line, owner.id)) {
        li_files.items.push_back(*t);
        li_files.selected.push_back(false);
        studies.push_back({std::move(*t), e.name});
      }
    });
    std::string buf(64 * 1024, '\0');
    // A description file is a few kilobytes; a huge one is read no further
    // than this, so no file can hold the window up for long.
    std::int64_t total = 0;
    constexpr std::int64_t kMaxRead = std::int64_t{64} << 20;
    for (std::int64_t n; total < kMaxRead && (n = in.read(buf.data(), buf.size())) > 0; total += n)
      lines.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    lines.finish();
  }
  la_status.caption = links == 0 ? std::string()
                                 : std::to_string(links) + " link(s) in the file store passed over: a study folder " +
                                       "must be a folder itself, not a link.";
}

void Tfm_export::bu_selectallClick() { std::fill(li_files.selected.begin(), li_files.selected.end(), true); }

void Tfm_export::ColorButton3Click() { std::fill(li_files.selected.begin(), li_files.selected.end(), false); }

void Tfm_export::ColorButton1Click() {
  if (close_window) close_window();
}

void Tfm_export::rb_dicomClick() {
  rb_dicom.checked = true;
  rb_jpeg.checked = false;
}

void Tfm_export::rb_jpegClick() {
  rb_jpeg.checked = true;
  rb_dicom.checked = false;
}

void Tfm_export::rb_tocdClick() {
  rb_tocd.checked = true;
  rb_tohd.checked = false;
  ed_exdir.enabled = false;
}

void Tfm_export::rb_tohdClick() {
  rb_tohd.checked = true;
  rb_tocd.checked = false;
  ed_exdir.enabled = true;
}

void Tfm_export::Panel1Click() {
  if (show_browse) show_browse();
}

void Tfm_export::db_openClose(const std::optional<std::string>& folder) {
  // A cancelled dialog leaves the folder box as it was.
  if (!folder) return;
  db_open.chosen = *folder;
  ed_exdir.text = *folder;
  if (ed_exdir.text.empty() || ed_exdir.text.back() != '\\') ed_exdir.text += '\\';
}

std::vector<std::string> Tfm_export::study_files(const std::string& study, std::string* err) {
  std::vector<std::string> out;
  for (const DirEntry& e : svc_.files.list_beneath(texts::kFileStore, study, err))
    if (!e.is_folder && !has_backslash(e.name) && iends_with(e.name, ".DCM")) out.push_back(e.name);
  return out;
}

// Copies one file of a study folder into `folder` under its name, or
// under a free variant of it when the name is taken. The source is read
// through the study folder opened as itself (see FormShow). The copy is made
// under a temporary name and renamed only when complete and verified, and
// the rename never replaces an entry: a file that shows in the folder is a
// whole copy, and nothing that was there is overwritten.
bool Tfm_export::copy_into(const std::string& study, const std::string& name, const std::string& folder) {
  const Files& files = svc_.files;
  const std::string from = std::string(texts::kFileStore) + "\\" + study + "\\" + name;
  const std::string temp = folder + "\\" + kTemporaryPrefix + name + kTemporarySuffix;
  std::string err;
  Files::Reader in = files.open_reader_beneath(texts::kFileStore, study + "\\" + name, &err);
  if (!in) {
    tell("The file " + from + " could not be exported: " + err);
    return false;
  }
  if (auto st = files.copy_verified(std::move(in), from, temp); !st) {
    tell("The file " + from + " could not be exported: " + st.text);
    return false;
  }
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string to = folder + "\\" + collision_name(name, attempt);
    if (files.exists(to)) continue;
    if (files.rename(temp, to)) return true;
    if (files.exists(to)) continue;  // taken meanwhile
    break;
  }
  files.remove(temp);
  tell("The file " + from + " could not be put in " + folder + " under its name or a free variant of it.");
  return false;
}

bool Tfm_export::bu_makecdClick() {
  if (converting()) {
    tell("The images of the last export are still being converted. Export again when they are done.");
    return false;
  }
  const bool to_cd = rb_tocd.checked;
  std::string target;
  if (to_cd) {
    target = kStagingTarget;
    if (auto st = svc_.files.make_folder(target); !st) {
      tell(st.text);
      return false;
    }
    if (!clean(target, {".dcm", ".jpg"})) return false;
  } else {
    target = trim(ed_exdir.text);
    if (target.empty()) {
      tell("Choose the folder to export the images to.");
      return false;
    }
    if (!svc_.files.folder_exists(target)) {
      tell("The folder " + target + " does not exist. Nothing was exported.");
      return false;
    }
  }
  while (target.size() > 3 && target.back() == '\\') target.pop_back();  // "E:\" stays a drive's folder
  const std::string jpeg_folder = target.back() == '\\' ? target : target + "\\";

  std::size_t copied = 0;
  queue_.clear();
  next_ = 0;
  failed_.clear();
  std::vector<std::string> refused;
  auto stopped = [&] {
    tell(std::to_string(copied) + " file(s) were exported to " + target + " before the export stopped." +
         (to_cd ? " The disc was not made." : ""));
    queue_.clear();
    return false;
  };
  for (std::size_t i = 0; i < studies.size() && i < li_files.selected.size(); ++i) {
    if (!li_files.selected[i]) continue;
    const std::string folder = std::string(texts::kFileStore) + "\\" + studies[i].folder;
    // A study folder replaced by a link since the list was made is refused
    // here; what it points to is never read.
    std::string err;
    const std::vector<std::string> names = study_files(studies[i].folder, &err);
    if (!err.empty()) {
      tell("The images of " + studies[i].text + " could not be exported: " + err);
      return stopped();
    }
    for (std::size_t n = 0; n < names.size(); ++n) {
      const std::string source = folder + "\\" + names[n];
      if (rb_dicom.checked) {
        if (!copy_into(studies[i].folder, names[n], jpeg_folder.substr(0, jpeg_folder.size() - 1))) return stopped();
        ++copied;
        continue;
      }
      const std::string image = jpeg_image_name(studies[i].text, static_cast<int>(n));
      if (auto arg = jpeg_argument(source, jpeg_folder, image)) queue_.push_back({*arg, image});
      else refused.push_back(source);
    }
  }
  if (!refused.empty()) {
    std::string text = "These files cannot be handed to the conversion script (a double quote in a name):";
    for (const auto& r : refused) text += "\n" + r;
    tell(text + (to_cd ? "\nThe disc was not made." : ""));
    queue_.clear();
    return false;
  }
  if (!queue_.empty()) {
    burn_after_ = to_cd;
    bu_makecd.enabled = false;
    start_next_conversion();
    conv_timer_->set_enabled(true);
    return true;
  }
  if (rb_dicom.checked) la_status.caption = std::to_string(copied) + " file(s) exported to " + target;
  return to_cd ? burn() : true;
}

bool Tfm_export::converting() const { return next_ < queue_.size() || running_ != nullptr; }

// The conversions run one after the other: two images of the same name
// (two studies shown alike) never race for it, and a study of many images
// does not load the station's computer with all of them at once.
void Tfm_export::start_next_conversion() {
  while (next_ < queue_.size()) {
    const Conversion& c = queue_[next_++];
    la_status.caption = "Converting image " + std::to_string(next_) + " of " + std::to_string(queue_.size());
    Started s = svc_.processes.start(kJpegScript, c.argument, "");
    if (s.child) {
      running_ = std::move(s.child);
      return;
    }
    failed_.push_back(c.image + ": " + s.status.text);
  }
  conversions_done();
}

void Tfm_export::conversion_tick() {
  if (!running_) return;
  const std::optional<int> status = running_->poll();
  if (!status) return;
  if (*status != 0) failed_.push_back(queue_[next_ - 1].image + " (status " + std::to_string(*status) + ")");
  running_.reset();
  start_next_conversion();
}

void Tfm_export::conversions_done() {
  conv_timer_->set_enabled(false);
  bu_makecd.enabled = true;
  const std::size_t total = queue_.size();
  queue_.clear();
  next_ = 0;
  if (!failed_.empty()) {
    la_status.caption = std::to_string(total - failed_.size()) + " of " + std::to_string(total) + " image(s) converted";
    std::string text = "These images could not be converted to JPEG:";
    for (const auto& f : failed_) text += "\n" + f;
    tell(text + (burn_after_ ? "\nThe disc was not made." : ""));
    return;
  }
  la_status.caption = std::to_string(total) + " image(s) converted";
  if (burn_after_) burn();
}

bool Tfm_export::burn() {
  if (const Status st = svc_.processes.shell_open(kBurnScript, "", "", ShowState::normal); !st) {
    tell(st.text);
    return false;
  }
  la_status.caption = "The disc is being made";
  return true;
}

}  // namespace orvexa::records
