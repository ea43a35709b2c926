#pragma once
// The export window of the records edition: an owner's studies in the
// viewer's file store, handed over on a disc (through the staging folder
// and the burning script) or into a folder, as the DICOM files themselves
// or as JPEG images made by the conversion script.
//
// Everything the window reads comes from another program (the viewer's
// study folders and their description files), so each value is taken only
// from the line it is on, and every name that reaches a path or a script
// argument is made to stay one name and one argument.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/controls.h"
#include "core/services.h"

namespace orvexa::records {

inline constexpr const char* kStudyFile = "studyXml.xml";
inline constexpr const char* kStaging = "c:\\toburn";
inline constexpr const char* kStagingTarget = "C:\\ToBurn";
inline constexpr const char* kBurnScript = "\\toburn\\burncd.bat";
inline constexpr const char* kJpegScript = "C:\\Program Files\\ImageJ\\ij_2jpg.bat";
inline constexpr const char* kDefaultExportFolder = "C:\\ORVD\\Images";

// The markers of the four values in the description file; each value starts
// right after its marker.
inline constexpr std::string_view kPatientIdMarker = "Tag=\"00100020\" VR=\"LO\">";
inline constexpr std::string_view kStudyDateMarker = "Tag=\"00080020\" VR=\"DA\">";
inline constexpr std::string_view kStudyTimeMarker = "Tag=\"00080030\" VR=\"TM\">";
inline constexpr std::string_view kDescriptionMarker = "Tag=\"00081030\" VR=\"LO\">";

// One study of the list: what it shows and the name of its study folder.
struct StudyEntry {
  std::string text;
  std::string folder;
};

// The study of one line of a description file, when the line names the
// owner (the six characters after the patient-ID marker are the owner ID).
std::optional<std::string> study_text(std::string_view line, std::string_view owner_id);

// Every study a description file's content names for the owner, line by
// line (CR LF, LF or CR end a line). A line longer than kMaxLine is looked
// at only in its first kMaxLine bytes.
inline constexpr std::size_t kMaxLine = 1 << 20;
std::vector<std::string> studies_in(std::string_view content, std::string_view owner_id);

// The image name of a study's n-th file converted to JPEG: the display text
// (".n" added from the second file on) with ":" and "/" as ".", and
// whatever would make it more than one file name or more than one argument
// (a backslash, a double quote, a control character) made harmless.
std::string jpeg_image_name(std::string_view display_text, int n);
// The conversion script's one argument: source, "__", target folder and
// image name, every backslash doubled, the whole in double quotes. Nothing
// when a path holds a double quote, which no argument can carry.
std::optional<std::string> jpeg_argument(std::string_view source, std::string_view jpeg_folder,
                                         std::string_view image_name);
// The name of a copy of `name` into a folder that has `taken` already: the
// name itself, else "stem (2).ext", "stem (3).ext", ... (as the shell renames
// on a collision, so nothing is overwritten).
std::string collision_name(std::string_view name, int attempt);

// A list of which several entries can be selected at once.
struct MultiListModel {
  std::vector<std::string> items;
  std::vector<bool> selected;
  void clear() {
    items.clear();
    selected.clear();
  }
};

struct FolderBox {
  std::string text;
  bool enabled = false;
};

// The browse dialog: a chooser of a folder, starting in `initial_dir`.
struct BrowseDialog {
  std::string title;
  std::string initial_dir;
  std::string chosen;  // the last folder chosen, empty until one was
};

class Tfm_export {
 public:
  explicit Tfm_export(Services services);
  ~Tfm_export();
  Tfm_export(const Tfm_export&) = delete;
  Tfm_export& operator=(const Tfm_export&) = delete;

  // The owner the window is shown for (set before each show).
  struct Owner {
    std::string id, last, first;
  };
  Owner owner;

  // Set by the view: show the browse dialog (the view runs it and calls
  // db_openClose with the folder chosen, nothing when cancelled).
  std::function<void()> show_browse;
  // Set by the view: the window closes.
  std::function<void()> close_window;

  WindowModel window;
  LabelModel la_title, la_owner;
  MultiListModel li_files;
  ButtonModel bu_selectall, ColorButton3, bu_makecd, ColorButton1;
  GroupModel gb_as, gb_to;
  RadioModel rb_dicom, rb_jpeg, rb_tocd, rb_tohd;
  FolderBox ed_exdir;
  ButtonModel Panel1;
  BrowseDialog db_open;
  LabelModel la_status;  // what runs in the background (conversions)

  // The study folders of the list, parallel to li_files.
  std::vector<StudyEntry> studies;

  void FormShow();
  void bu_selectallClick();
  void ColorButton3Click();
  void ColorButton1Click();
  void rb_dicomClick();
  void rb_jpegClick();
  void rb_tocdClick();
  void rb_tohdClick();
  void Panel1Click();
  // The browse dialog closed; `folder` (a station path) when one was chosen.
  void db_openClose(const std::optional<std::string>& folder);
  // "Export Images". False when the export stopped (the operator was told).
  bool bu_makecdClick();

  // JPEG conversions still running or waiting (the disc is burnt after the
  // last one ended).
  bool converting() const;
  // One look at the running conversion; the view's timer calls it (the
  // window's own timer does in the programs).
  void conversion_tick();

 private:
  struct Conversion {
    std::string argument;
    std::string image;  // for the message when it fails
  };
  bool clean(const std::string& folder, std::initializer_list<const char*> endings);
  bool copy_into(const std::string& study, const std::string& name, const std::string& folder);
  // The DICOM files of a study folder of the store; `err` set when the
  // folder is no folder itself.
  std::vector<std::string> study_files(const std::string& study, std::string* err);
  void start_next_conversion();
  void conversions_done();
  bool burn();
  void tell(const std::string& text);

  Services svc_;
  std::unique_ptr<Timer> conv_timer_;
  std::vector<Conversion> queue_;
  std::size_t next_ = 0;
  std::unique_ptr<Child> running_;
  std::vector<std::string> failed_;
  bool burn_after_ = false;
};

}  // namespace orvexa::records
