// A simulated camera module: the far side of the camera tools at their real
// boundary (a shared library loaded as "Type0001.md3"). It offers the
// capabilities the tools and the station use and records every set and start
// to the file named by ORVEXA_CAMSIM_LOG, so tests see what reached "the
// camera".
//
// ORVEXA_CAMSIM_MODEL picks the camera model ("D3" by default; "D3S" and
// "D4" have the longer sensitivity list the station's codes assume).
// ORVEXA_CAMSIM holds comma-separated behaviours for tests:
//   cameras=N      N cameras (0: none), IDs 1..N
//   caps-change    the camera's capability list changes once between count and fetch
//   pieces         data is delivered in three pieces
//   progress       the capture and acquire report progress
//   progress=A:B:C an acquire reports A, B, C ... of 100 before delivering
//   request        the capture asks the operator a question first
//   fail-open      opening a camera fails
//   fail-module    opening the module object fails
//   fail-module=caps|callbacks|mode   a later step of the tools' start fails:
//                  reading the module's capability list, setting its callbacks
//                  or setting its ModuleMode
//   vanish         the camera is removed right after a capture
//   items=N        the camera already holds N pictures
//   sensitivity=unsigned|strings   the sensitivity list's element kind
//   bad-count      the capability count is absurdly large
//   long-list      the sensitivity list claims 100,000 more entries than it holds
//   overrun        the delivery's pieces overrun the announced total
//   bad-ref        an event is reported with a reference the host never gave
//   events         after a capture, every kind of event on every kind of object

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camtools/module_abi.h"
#include "camtools/module_kit.h"

namespace {

using Cap = orvexa::camtools::ModuleCap;

// Operation masks for the table in caps(). An enumeration also needs CAM_OP_GET_ARRAY, because its
// elements are fetched by a second call after CAM_OP_GET has told their size.
constexpr uint32_t kR = CAM_OP_GET;
constexpr uint32_t kRW = CAM_OP_GET | CAM_OP_SET;
constexpr uint32_t kEnum = CAM_OP_GET | CAM_OP_SET | CAM_OP_GET_ARRAY;

// Filled once by read_options() and kept in Sim::opt. The defaults give one camera without
// pictures and with each test behaviour off.
struct Options {
  int cameras = 1;
  int items = 0;
  bool events = false;
  bool caps_change = false, pieces = false, progress = false, request = false, fail_open = false,
       fail_module = false, vanish = false, bad_count = false, overrun = false, bad_ref = false,
       long_list = false;
  std::string fail_module_step;  // caps, callbacks or mode
  // enum_of() tests for "unsigned" and "strings"; any other word here gives the packed form.
  std::string sensitivity = "packed";
  std::vector<uint32_t> progress_steps;  // reported during an acquire in place of the pieces' own
  std::string model = "D3";
};

// Splits ORVEXA_CAMSIM at the commas and matches each word in turn; a word it does not know is
// ignored. "cameras=2,pieces" is read as the word at 0 to 8, then pos moves to 10, the second word
// ends at 16, and pos 17 ends the loop. A later word overrides an earlier one with the same key.
Options read_options() {
  Options o;
  if (const char* m = std::getenv("ORVEXA_CAMSIM_MODEL"); m && *m) o.model = m;
  const char* env = std::getenv("ORVEXA_CAMSIM");
  std::string all = env ? env : "";
  size_t pos = 0;
  // The <= lets an unset or empty variable through once with an empty word, which matches nothing.
  while (pos <= all.size()) {
    size_t end = all.find(',', pos);
    if (end == std::string::npos) end = all.size();
    std::string w = all.substr(pos, end - pos);
    pos = end + 1;
    // The number added to c_str() is the length of the prefix before it. atoi gives 0 for text
    // that is no number, so "cameras=x" means no camera.
    if (w.rfind("cameras=", 0) == 0) o.cameras = std::atoi(w.c_str() + 8);
    else if (w.rfind("items=", 0) == 0) o.items = std::atoi(w.c_str() + 6);
    else if (w.rfind("sensitivity=", 0) == 0) o.sensitivity = w.substr(12);
    else if (w.rfind("fail-module=", 0) == 0) o.fail_module_step = w.substr(12);
    else if (w.rfind("progress=", 0) == 0) {
      // The steps alone would stay silent: progress() drops each report while this flag is off.
      o.progress = true;
      // Starts behind the nine characters of "progress=". "progress=10:50" finds the colon at 11
      // and stores 10, goes on at 12 and stores 50, then stops at 15, beyond the size of 14.
      // "progress=" with nothing after it stores a single 0.
      for (size_t at = 9; at <= w.size();) {
        size_t colon = w.find(':', at);
        if (colon == std::string::npos) colon = w.size();
        o.progress_steps.push_back(static_cast<uint32_t>(std::atoi(w.substr(at, colon - at).c_str())));
        at = colon + 1;
      }
    }
    else if (w == "caps-change") o.caps_change = true;
    else if (w == "pieces") o.pieces = true;
    else if (w == "progress") o.progress = true;
    else if (w == "request") o.request = true;
    else if (w == "fail-open") o.fail_open = true;
    else if (w == "fail-module") o.fail_module = true;
    else if (w == "vanish") o.vanish = true;
    else if (w == "bad-count") o.bad_count = true;
    else if (w == "long-list") o.long_list = true;
    else if (w == "overrun") o.overrun = true;
    else if (w == "bad-ref") o.bad_ref = true;
    else if (w == "events") o.events = true;
  }
  return o;
}

// The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator, so 16 are enough.
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// Opens, appends and closes for each line, so a test can read a line as soon as the call that
// caused it returns. Without a path, or when the file cannot be opened, the line is dropped and
// the module goes on. The variable is read anew each time, unlike the options.
void log_line(const std::string& line) {
  const char* path = std::getenv("ORVEXA_CAMSIM_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The host's callbacks as set() copied them. A null function means not set, and whoever calls one
// checks that first.
struct Callbacks {
  cam_callback progress{}, event{}, data{}, user{};
};

// The module's own side of an object the host has opened, found by the address of the host's
// record. It lives from open_child() to CAM_CMD_CLOSE.
struct Obj {
  uint32_t type = 0;
  // What this counts depends on the type: the camera number for a source, the picture number for
  // an item, and the data kind (CAM_DATA_IMAGE or CAM_DATA_THUMBNAIL) for a data object.
  uint32_t id = 0;
  cam_object* record = nullptr;
  Callbacks cb;
  // Set when a fetch has been refused with CAM_ERR_CAPS_CHANGED; from then on caps() lists one
  // capability more. It belongs to the open object, so opening the camera again starts over.
  bool caps_changed_once = false;
};

// Work a start command put off until the host sends CAM_CMD_ASYNC. A step keeps the record's
// address and looks the object up again when it runs, so a step whose object was closed does
// nothing.
struct Pending {
  std::function<void()> step;
};

// A camera's state, apart from the objects opened on it. Values lie in one map per value type,
// keyed by capability ID, and the data type of a call picks the map.
struct Camera {
  uint32_t id;
  std::map<uint32_t, uint32_t> unsigned_values;
  std::map<uint32_t, int32_t> integer_values;
  std::map<uint32_t, bool> booleans;
  std::map<uint32_t, std::string> strings;
  std::map<uint32_t, uint32_t> enum_current;
  std::map<uint32_t, cam_range> ranges;
  std::map<uint32_t, double> floats;
  // The month counts from zero, which is why set() adds 1 when it logs the clock; 11 is December.
  cam_datetime clock{2026, 11, 15, 6, 40, 0};
  // Numbers of the pictures the camera holds, oldest first. open_child() opens an item only if its
  // number is in here.
  std::vector<uint32_t> items;
};

// All state of the module, in the one instance sim() returns. An Obj in the map keeps its address
// while other objects are opened or closed, so code may hold a pointer to one across a callback
// that opens children.
struct Sim {
  Options opt = read_options();
  std::map<cam_object*, Obj> objects;
  std::vector<Camera> cameras;
  // One queue for all objects: CAM_CMD_ASYNC on any open object runs it, and CAM_CMD_ABORT on any
  // open object empties it.
  std::deque<Pending> queue;
  // Shared by the cameras, so no two pictures get the same number. The low 16 bits become the file
  // name's number, and the first picture is therefore "DSC_0001.NEF".
  uint32_t next_item = 0x00010001;

  Sim() {
    // Zero or a negative number leaves the list empty, and more than ten cameras are cut to ten.
    for (int i = 1; i <= opt.cameras && i <= 10; ++i) {
      Camera c{};
      c.id = static_cast<uint32_t>(i);
      // Starting values. A capability missing from these maps still reads as zero, false or empty,
      // since get() creates the entry on first use.
      c.unsigned_values = {{CAM_CAP_DATA_TYPES, CAM_DATA_IMAGE | CAM_DATA_THUMBNAIL | CAM_DATA_FILE},
                           {0x8116, 0},
                           {0x81D8, 0},
                           {0x81D7, 32},
                           {0x8120, 1}};
      c.integer_values = {{49, 87}};
      c.booleans = {{6, true}, {0x816D, false}, {0x8105, false}};
      c.strings = {{9, "Nikon " + opt.model}, {11, "USB"}, {0x8148, ""}};
      // These are indexes into the lists enum_of() builds, not values. Sensitivity index 3 is
      // "200" on a D3 but "100" on a D4, whose list starts lower; CompressionLevel index 1 is
      // "Normal".
      c.enum_current = {{53, 0}, {0x8117, 3}, {0x8110, 1}};
      c.ranges = {{0x8114, cam_range{0, 0, 2, 2, -2.0, 2.0, 5, 0}},
                  {0x8115, cam_range{0.5, 0, 0, 0, -5.0, 5.0, 0, 0}}};
      c.floats = {{0x810B, -0.3}};
      // Numbers run on from camera to camera: with "cameras=2,items=3" the first holds 0x10001 to
      // 0x10003 and the second 0x10004 to 0x10006.
      for (int k = 0; k < opt.items; ++k) c.items.push_back(next_item++);
      cameras.push_back(c);
    }
  }

  // Null for an ID that never existed or whose camera was removed by "vanish". The pointer goes
  // into a vector, so it must not be kept across a removal.
  Camera* camera(uint32_t id) {
    for (auto& c : cameras)
      if (c.id == id) return &c;
    return nullptr;
  }

  // The list in the order the enumeration's indexes refer to. A D3 gets 3 low steps, 16 from the
  // ladder (up to "6400") and "Hi 1", 20 in all; a D3S gets 23 and a D4 26.
  std::vector<std::string> sensitivities() const {
    std::vector<std::string> low = {"100", "125", "160"};
    if (opt.model == "D4") low = {"50", "64", "80", "100", "125", "160"};
    const char* ladder[] = {"200",  "250",  "320",  "400",  "500",  "640",  "800",
                            "1000", "1250", "1600", "2000", "2500", "3200", "4000",
                            "5000", "6400", "8000", "10000", "12800"};
    const int steps = opt.model == "D3S" || opt.model == "D4" ? 19 : 16;
    std::vector<std::string> out = low;
    for (int i = 0; i < steps; ++i) out.push_back(ladder[i]);
    out.push_back("Hi 1");
    return out;
  }

  // Builds the capability list for an object's type anew at each call; both the count and the
  // fetch use it, so they agree unless the object changed in between. A start command is checked
  // against this list, but get() and set() are not. A plain value added here works at once through
  // the maps in Camera, while a new enumeration also needs its case in enum_of().
  std::vector<Cap> caps(const Obj& o) const {
    std::vector<Cap> c = {{CAM_CAP_PROGRESS_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "ProgressProc"},
                          {CAM_CAP_EVENT_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "EventProc"}};
    switch (o.type) {
      case CAM_OBJ_MODULE:
        c.push_back({CAM_CAP_USER_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "UIRequestProc"});
        c.push_back({CAM_CAP_CHILDREN, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_GET_ARRAY, "Children"});
        c.push_back({9, CAM_TYPE_STRING, kR, "Name"});
        c.push_back({54, CAM_TYPE_UNSIGNED, kR, "ModuleType"});
        c.push_back({CAM_CAP_MODULE_MODE, CAM_TYPE_UNSIGNED, kRW, "ModuleMode"});
        break;
      case CAM_OBJ_SOURCE:
        c.push_back({CAM_CAP_CHILDREN, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_GET_ARRAY, "Children"});
        c.push_back({6, CAM_TYPE_BOOLEAN, kR, "IsAlive"});
        c.push_back({9, CAM_TYPE_STRING, kRW, "Name"});
        c.push_back({11, CAM_TYPE_STRING, kR, "Interface"});
        c.push_back({CAM_CAP_DATA_TYPES, CAM_TYPE_UNSIGNED, kR, "DataTypes"});
        c.push_back({CAM_CAP_CAPTURE, CAM_TYPE_PROCESS, CAM_OP_START, "Capture"});
        c.push_back({30, CAM_TYPE_PROCESS, CAM_OP_START, "AutoFocus"});
        c.push_back({49, CAM_TYPE_INTEGER, kRW, "BatteryLevel"});
        c.push_back({53, CAM_TYPE_ENUM, kEnum, "FlashMode"});
        c.push_back({0x8105, CAM_TYPE_BOOLEAN, kRW, "LockFocus"});
        c.push_back({0x810B, CAM_TYPE_FLOAT, kRW, "ExposureStatus"});
        c.push_back({0x8110, CAM_TYPE_ENUM, kEnum, "CompressionLevel"});
        c.push_back({0x8114, CAM_TYPE_RANGE, kRW, "FlexibleProgram"});
        c.push_back({0x8115, CAM_TYPE_RANGE, kRW, "ExposureComp"});
        c.push_back({0x8116, CAM_TYPE_UNSIGNED, kRW, "MeteringMode"});
        c.push_back({0x8117, CAM_TYPE_ENUM, kEnum, "Sensitivity"});
        c.push_back({0x8120, CAM_TYPE_UNSIGNED, kRW, "FocusMode"});
        c.push_back({0x8124, CAM_TYPE_DATETIME, kRW, "ClockDateTime"});
        c.push_back({0x8148, CAM_TYPE_STRING, kRW, "UserComment"});
        c.push_back({0x816D, CAM_TYPE_BOOLEAN, kRW, "NoiseReduction"});
        c.push_back({0x81D7, CAM_TYPE_UNSIGNED, kR, "CameraType"});
        c.push_back({0x81D8, CAM_TYPE_UNSIGNED, kRW, "HighISONoiseReduction"});
        c.push_back({0x824B, CAM_TYPE_UNSIGNED, kRW, "ShootingMenuHidden"});
        c.push_back({0x8154, CAM_TYPE_BOOLEAN, kRW, "ShootNoCard"});
        c.push_back({0x81AD, CAM_TYPE_DATA_BLOCK, CAM_OP_SET, "WBPresetData"});
        c.push_back({0x8243, CAM_TYPE_PROCESS, CAM_OP_START, "DeleteDramImage"});
        c.push_back({0x8244, CAM_TYPE_UNSIGNED, kRW, "CurrentItemID"});
        c.push_back({0x8245, CAM_TYPE_ARRAY, CAM_OP_GET | CAM_OP_GET_ARRAY, "GetPreviewImageLow"});
        c.push_back({0x8246, CAM_TYPE_ARRAY, CAM_OP_GET | CAM_OP_GET_ARRAY, "GetPreviewImageNormal"});
        c.push_back({0x8247, CAM_TYPE_ARRAY, CAM_OP_GET | CAM_OP_GET_ARRAY, "GetLiveViewImage"});
        c.push_back({0x8258, CAM_TYPE_DATA_BLOCK, kRW, "PictureControlData"});
        c.push_back({0x8259, CAM_TYPE_DATA_BLOCK, kR, "GetPicCtrlInfo"});
        // The entry that makes "caps-change" a real change: a host that fetches again with its old
        // count is one short and gets CAM_ERR_FAILED, so it has to ask for the count first.
        if (o.caps_changed_once) c.push_back({0x8104, CAM_TYPE_PROCESS, CAM_OP_START, "PreCapture"});
        break;
      case CAM_OBJ_ITEM:
        c.push_back({6, CAM_TYPE_BOOLEAN, kR, "IsAlive"});
        c.push_back({9, CAM_TYPE_STRING, kR, "Name"});
        c.push_back({CAM_CAP_DATA_TYPES, CAM_TYPE_UNSIGNED, kR, "DataTypes"});
        c.push_back({14, CAM_TYPE_UNSIGNED, kR, "StoredBytes"});
        break;
      case CAM_OBJ_DATA:
        c.push_back({CAM_CAP_DATA_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "DataProc"});
        c.push_back({CAM_CAP_ACQUIRE, CAM_TYPE_PROCESS, CAM_OP_START, "Acquire"});
        c.push_back({6, CAM_TYPE_BOOLEAN, kR, "IsAlive"});
        c.push_back({14, CAM_TYPE_UNSIGNED, kR, "StoredBytes"});
        c.push_back({44, CAM_TYPE_SIZE, kR, "Pixels"});
        break;
      default:
        break;
    }
    return c;
  }
};

// Made at the first call and gone when the module is unloaded.
Sim& sim() {
  // The constructor reads ORVEXA_CAMSIM and ORVEXA_CAMSIM_MODEL, so a test must set them before
  // the host's first call; later changes have no effect.
  static Sim s;
  return s;
}

// Recognises a record by its address alone and never reads it, so a null, unknown or already
// closed record simply gives null.
Obj* find_obj(cam_object* rec) {
  auto it = sim().objects.find(rec);
  return it == sim().objects.end() ? nullptr : &it->second;
}

// Null for anything but a camera object, and also for a camera object still open after its camera
// has been removed. Callers treat both the same way.
Camera* camera_of(cam_object* rec) {
  Obj* o = find_obj(rec);
  if (!o || o->type != CAM_OBJ_SOURCE) return nullptr;
  return sim().camera(o->id);
}

// Calls the host directly, within the command being handled, so the host may send further
// commands, even a close, before this returns. An object without an event callback loses the
// event.
void event(const Obj& o, uint32_t ev, uintptr_t data) {
  if (!o.cb.event.function) return;
  void* ref = o.cb.event.ref;
  // Swaps the reference for added children alone; other events still carry the host's own, so a
  // test sees both kinds side by side.
  if (sim().opt.bad_ref && ev == CAM_EVENT_ADD_CHILD) ref = reinterpret_cast<void*>(uintptr_t{0x5a5a5a5a});
  reinterpret_cast<cam_event_fn>(o.cb.event.function)(ref, ev, data);
}

// Silent unless the host has set a callback and the "progress" behaviour is on.
void progress(const Obj& o, uint32_t cmd, uint32_t cap, uint32_t done, uint32_t total) {
  if (!o.cb.progress.function || !sim().opt.progress) return;
  reinterpret_cast<cam_progress_fn>(o.cb.progress.function)(cmd, cap, o.cb.progress.ref, done, total);
}

// Hands the command's own arguments back with its result, so the host can tell which call has
// ended. The completion function is optional.
void complete(cam_object* rec, uint32_t cmd, uint32_t param, uint32_t dt, intptr_t data,
              cam_completion_fn fn, void* ref, int32_t result) {
  if (fn) fn(rec, cmd, param, dt, data, ref, result);
}

// Removal events and questions to the operator go through the module object, whichever object
// caused them. Null when the host has none open.
Obj* module_obj() {
  for (auto& [rec, o] : sim().objects)
    if (o.type == CAM_OBJ_MODULE) return &o;
  return nullptr;
}

// Each string keeps its terminating zero, the last one included: "100" and "Hi 1" give 4 + 5 = 9
// bytes. enum_element_text() relies on that final zero.
std::string packed_text(const std::vector<std::string>& v) {
  std::string out;
  for (auto& s : v) out += s + '\0';
  return out;
}

// The enumeration record of an enumeration capability; `elements` gets the bytes.
bool enum_of(cam_object* rec, uint32_t cap, cam_enum& e, std::string& elements) {
  Obj* o = find_obj(rec);
  if (!o) return false;
  // The data pointer stays null: the bytes go into `elements`, and get_array() copies them into
  // the host's buffer.
  e = cam_enum{};
  // The module's children are the cameras still present, a camera's children its pictures. Other
  // objects have no such enumeration.
  if (cap == CAM_CAP_CHILDREN) {
    std::vector<uint32_t> ids;
    if (o->type == CAM_OBJ_MODULE)
      for (auto& c : sim().cameras) ids.push_back(c.id);
    else if (Camera* c = camera_of(rec))
      ids = c->items;
    else
      return false;
    e.element_type = CAM_ENUM_UNSIGNED;
    e.bytes_per_element = 4;
    e.count = static_cast<uint32_t>(ids.size());
    elements.assign(reinterpret_cast<const char*>(ids.data()), ids.size() * 4);
    return true;
  }
  Camera* c = camera_of(rec);
  if (!c) return false;
  e.current = c->enum_current[cap];
  if (cap == 0x8117) {
    auto s = sim().sensitivities();
    // "Hi 1" has no leading number and becomes 0 in this form.
    if (sim().opt.sensitivity == "unsigned") {
      std::vector<uint32_t> v;
      for (auto& x : s) v.push_back(static_cast<uint32_t>(std::atoi(x.c_str())));
      e.element_type = CAM_ENUM_UNSIGNED;
      e.bytes_per_element = 4;
      e.count = static_cast<uint32_t>(v.size());
      elements.assign(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    } else if (sim().opt.sensitivity == "strings") {
      e.element_type = CAM_ENUM_STRINGS;
      // Each string sits in a slot of 256 bytes filled up with zeros, so string i starts at i *
      // 256.
      e.bytes_per_element = 256;
      e.count = static_cast<uint32_t>(s.size());
      elements.assign(s.size() * 256, '\0');
      for (size_t i = 0; i < s.size(); ++i) elements.replace(i * 256, s[i].size(), s[i]);
    } else {
      elements = packed_text(s);
      // In the packed form the count is bytes, not strings: the D3's 20 sensitivities give a count
      // of 90.
      e.element_type = CAM_ENUM_PACKED;
      e.bytes_per_element = 1;
      e.count = static_cast<uint32_t>(elements.size());
    }
    // Just the count grows; `elements` keeps its real size, and get_array() copies no more than
    // that.
    if (sim().opt.long_list) e.count += 100000;
    return true;
  }
  if (cap == 53) {
    // Index and value differ here: index 4 stands for the value 9.
    std::vector<uint32_t> v = {0, 1, 2, 3, 9};
    e.element_type = CAM_ENUM_UNSIGNED;
    e.bytes_per_element = 4;
    e.count = static_cast<uint32_t>(v.size());
    elements.assign(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    return true;
  }
  if (cap == 0x8110) {
    std::vector<std::string> s = {"Basic", "Normal", "Fine"};
    e.element_type = CAM_ENUM_STRINGS;
    e.bytes_per_element = 256;
    e.count = static_cast<uint32_t>(s.size());
    elements.assign(s.size() * 256, '\0');
    for (size_t i = 0; i < s.size(); ++i) elements.replace(i * 256, s[i].size(), s[i]);
    return true;
  }
  return false;
}

// The element's text for the log line of an enumeration set. It rebuilds the enumeration through
// enum_of(), so it reads the same bytes the host was given, and answers "?" when there is no such
// element.
std::string enum_element_text(cam_object* rec, uint32_t cap, uint32_t index) {
  cam_enum e{};
  std::string el;
  if (!enum_of(rec, cap, e, el) || index >= e.count) return "?";
  if (e.element_type == CAM_ENUM_UNSIGNED) {
    uint32_t v;
    // Copied rather than cast, since the bytes of a string need not be aligned for a uint32_t.
    std::memcpy(&v, el.data() + index * 4, 4);
    return std::to_string(v);
  }
  if (e.element_type == CAM_ENUM_STRINGS) return std::string(el.c_str() + index * 256);
  // packed: the index-th string
  size_t at = 0;
  // Each turn jumps behind the next zero: for index 2 in "100", "125", "160" the position goes 0,
  // 4, 8. An index beyond the last string stops at the end and gives an empty text.
  for (uint32_t i = 0; i < index && at < el.size(); ++i) at = el.find('\0', at) + 1;
  return std::string(el.c_str() + at);
}


// File data of a data object: a small NEF-like or JPEG-like body.
std::string body_of(uint32_t item, uint32_t kind) {
  // The body is filled up to 300 bytes, the number get() reports as StoredBytes; the two must
  // change together. The item's number in it lets a test tell which picture arrived.
  std::string s = kind == CAM_DATA_IMAGE ? "NEF-SIM " : "JPEG-SIM ";
  s += hex(item);
  while (s.size() < 300) s += '.';
  return s;
}

// Sends the body through the data callback piece by piece and then completes the acquire once.
// Runs as the second queued step of an acquire. Without a data callback no piece is sent and the
// acquire still completes with CAM_OK.
void deliver(cam_object* rec, Obj& o, cam_completion_fn fn, void* ref, intptr_t data) {
  // Which item this data object belongs to: the module keeps it in module_ref.
  const uint32_t item_id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec->module_ref));
  const std::string body = body_of(item_id, o.id);
  cam_data_info info{};
  info.kinds = o.id | CAM_DATA_FILE;
  info.file_type = o.id == CAM_DATA_IMAGE ? CAM_FILE_NEF : CAM_FILE_JPEG;
  info.total_length = static_cast<uint32_t>(body.size());
  // With a body of 300 bytes, "pieces" gives three pieces of 100. "overrun" gives three of 160,
  // which is 480 bytes against the 300 announced in total_length.
  const size_t pieces = sim().opt.pieces || sim().opt.overrun ? 3 : 1;
  const size_t size = body.size() / pieces + (sim().opt.overrun ? 60 : 0);
  auto fnp = reinterpret_cast<cam_data_fn>(o.cb.data.function);
  int32_t result = CAM_OK;
  size_t at = 0;
  // Given steps are all reported before the first piece and replace the reports made between
  // pieces.
  if (!sim().opt.progress_steps.empty()) {
    for (uint32_t done : sim().opt.progress_steps) progress(o, CAM_CMD_START, CAM_CAP_ACQUIRE, done, 100);
  } else {
    progress(o, CAM_CMD_START, CAM_CAP_ACQUIRE, 0, 100);
  }
  for (size_t i = 0; i < pieces && fnp; ++i) {
    // The last piece takes whatever is left, so a length that does not divide by three loses
    // nothing. An overrun keeps the full size for each piece.
    size_t len = i + 1 == pieces && !sim().opt.overrun ? body.size() - at : size;
    std::string piece = body.substr(std::min(at, body.size()));
    // Cuts the rest of the body down to this piece, or fills it with '#' where an overrun runs
    // past the end. In an overrun the second piece has 140 real bytes and 20 fillers, and the
    // third is all filler.
    piece.resize(len, '#');
    info.length = static_cast<uint32_t>(len);
    result = fnp(o.cb.data.ref, &info, piece.data());
    log_line("deliver " + hex(item_id) + " kind " + std::to_string(o.id) + " piece " + std::to_string(i + 1) +
             " result " + std::to_string(result));
    // Any answer but CAM_OK from the host ends the delivery, and the acquire then completes with
    // CAM_ERR_FAILED.
    if (result != CAM_OK) break;
    at += len;
    // Three pieces report 33, 66 and 100.
    if (sim().opt.progress_steps.empty())
      progress(o, CAM_CMD_START, CAM_CAP_ACQUIRE, static_cast<uint32_t>((i + 1) * 100 / pieces), 100);
  }
  complete(rec, CAM_CMD_START, CAM_CAP_ACQUIRE, CAM_DT_NULL, data, fn, ref, result == CAM_OK ? CAM_OK : CAM_ERR_FAILED);
}

// Asks through the module object's user callback and waits for its answer. Gives -1 when no module
// object is open or it has no such callback. The request lives on this stack frame, so the host
// can use it during the call only.
int32_t user_request(const char* prompt, const char* detail, uint32_t kind) {
  Obj* m = module_obj();
  if (!m || !m->cb.user.function) return -1;
  cam_user_request r{kind, prompt, detail};
  return static_cast<int32_t>(reinterpret_cast<cam_user_fn>(m->cb.user.function)(m->cb.user.ref, &r));
}

// Runs from the queue, after the start command has already returned CAM_PENDING. The host sees a
// fixed order: question, progress, completion, the new picture's event, and last the test events
// and the removal.
void capture(cam_object* rec, Obj& o, cam_completion_fn fn, void* ref) {
  Camera* c = sim().camera(o.id);
  if (sim().opt.request) {
    int32_t answer = user_request("The memory card is nearly full.", nullptr, CAM_REQ_YES_NO);
    log_line("request answered " + std::to_string(answer));
    // A "no" ends the capture with CAM_ERR_FAILED before a picture number is used up; any other
    // answer, -1 included, goes on.
    if (answer == CAM_ANS_NO) {
      complete(rec, CAM_CMD_START, CAM_CAP_CAPTURE, CAM_DT_NULL, 0, fn, ref, CAM_ERR_FAILED);
      return;
    }
  }
  // Both reports have a total of 0, unlike those of an acquire, which are out of 100. A host that
  // works out a percentage meets a zero divisor here.
  progress(o, CAM_CMD_START, CAM_CAP_CAPTURE, 1, 0);
  progress(o, CAM_CMD_START, CAM_CAP_CAPTURE, 0, 0);
  const uint32_t item = sim().next_item++;
  // Must come before the event below: a host may open the new item from inside its event callback,
  // and open_child() looks it up in this list.
  c->items.push_back(item);
  log_line("captured " + hex(item));
  complete(rec, CAM_CMD_START, CAM_CAP_CAPTURE, CAM_DT_NULL, 0, fn, ref, CAM_OK);
  event(o, CAM_EVENT_ADD_CHILD, item);
  if (sim().opt.events) {
    // Every kind of event on every kind of object the capture opened.
    Obj* m = module_obj();
    Obj* new_item = nullptr;
    Obj* image = nullptr;
    // Searched after the add event, because the host may have opened the item and its image while
    // handling it. What it did not open stays null and gets no events.
    for (auto& [r, x] : sim().objects) {
      if (x.type == CAM_OBJ_ITEM && x.id == item) new_item = &x;
      if (x.type == CAM_OBJ_DATA && x.id == CAM_DATA_IMAGE) image = &x;
    }
    for (uint32_t ev : {2u, 3u, 5u, 6u, 99u}) if (m) event(*m, ev, 0x8117);
    for (uint32_t ev : {2u, 4u, 0x107u, 99u}) event(o, ev, 0x55);
    if (new_item) for (uint32_t ev : {3u, 6u, 0x107u}) event(*new_item, ev, 0x8124);
    if (image) for (uint32_t ev : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 99u}) event(*image, ev, 0x81B5);
  }
  if (sim().opt.vanish) {
    if (Obj* m = module_obj()) {
      log_line("camera " + std::to_string(o.id) + " removed");
      const uint32_t id = o.id;
      // Removed before the event is sent, so a host that reacts by asking for the camera already
      // finds it gone. Its object stays registered until the host closes it, but reads of its
      // values then fail.
      std::erase_if(sim().cameras, [id](const Camera& x) { return x.id == id; });
      event(*m, CAM_EVENT_REMOVE_CHILD, id);
    }
  }
}

// The bytes of an array capability: a header, then a JPEG-like image.
std::string array_body(cam_object* rec, uint32_t cap) {
  // An empty result means there is no such array, and both callers turn it into an error.
  Camera* c = camera_of(rec);
  if (!c) return {};
  std::string header, image;
  if (cap == 0x8247) {
    header = std::string(64, 'H');
    image = "LIVEVIEW-JPEG";
  } else if (cap == 0x8245 || cap == 0x8246) {
    header = std::string(32, 'h');
    // The text carries the CurrentItemID the host has set, so a test sees which picture was asked
    // for: with 0x10001 the low preview is 32 header bytes followed by "PREVIEW-LOW 0x10001", 51
    // bytes in all.
    image = (cap == 0x8245 ? "PREVIEW-LOW " : "PREVIEW-NORMAL ") + hex(c->unsigned_values[0x8244]);
  } else {
    return {};
  }
  return header + image;
}

// Answers a read into the host's memory at `data`. The data type decides what is written and which
// map is read, so the host must ask with the type the capability list gives. Arrays and
// enumerations yield their description here, and their contents come through get_array().
int32_t get(cam_object* rec, Obj& o, uint32_t cap, uint32_t dt, intptr_t data) {
  void* p = reinterpret_cast<void*>(data);
  if (!p) return CAM_ERR_FAILED;
  Camera* c = camera_of(rec);
  // Children is left out because it may be asked for with either pointer type, and both times the
  // host's record is filled as a cam_enum further down.
  if (dt == CAM_DT_ARRAY_PTR && cap != CAM_CAP_CHILDREN) {
    const std::string body = array_body(rec, cap);
    if (body.empty()) return CAM_ERR_NOT_SUPPORTED;
    auto* a = static_cast<cam_array*>(p);
    *a = cam_array{};
    // Reports just the size in bytes. The host allocates that much, sets the data pointer and
    // sends CAM_CMD_GET_ARRAY.
    a->element_type = 1;
    a->count = static_cast<uint32_t>(body.size());
    a->dimensions[0] = a->count;
    a->bytes_per_element = 1;
    return CAM_OK;
  }
  if (dt == CAM_DT_ENUM_PTR || (dt == CAM_DT_ARRAY_PTR && cap == CAM_CAP_CHILDREN)) {
    cam_enum e{};
    std::string el;
    if (!enum_of(rec, cap, e, el)) return CAM_ERR_NOT_SUPPORTED;
    // The whole record is replaced, data pointer included, so the host has to set its buffer after
    // this call, not before.
    auto* out = static_cast<cam_enum*>(p);
    *out = e;
    return CAM_OK;
  }
  if (o.type == CAM_OBJ_MODULE) {
    if (cap == 9 && dt == CAM_DT_STRING_PTR) {
      // Strings are written into a buffer the host must have made at least 256 bytes long.
      std::snprintf(static_cast<char*>(p), 256, "Simulated camera module");
      return CAM_OK;
    }
    // ModuleType reads as 2 and other numbers as 0, ModuleMode too, since set() logs the mode
    // without keeping it.
    if (dt == CAM_DT_UNSIGNED_PTR) {
      *static_cast<uint32_t*>(p) = cap == 54 ? 2 : 0;
      return CAM_OK;
    }
    return CAM_ERR_NOT_SUPPORTED;
  }
  if (o.type == CAM_OBJ_ITEM || o.type == CAM_OBJ_DATA) {
    switch (dt) {
      case CAM_DT_BOOLEAN_PTR: *static_cast<uint8_t*>(p) = 1; return CAM_OK;
      // 300 is the length body_of() fills each body to.
      case CAM_DT_UNSIGNED_PTR:
        *static_cast<uint32_t*>(p) = cap == CAM_CAP_DATA_TYPES ? CAM_DATA_IMAGE | CAM_DATA_THUMBNAIL | CAM_DATA_FILE : 300;
        return CAM_OK;
      case CAM_DT_STRING_PTR:
        // The low half of the picture number in decimal: 0x1000A gives "DSC_0010.NEF".
        std::snprintf(static_cast<char*>(p), 256, "DSC_%04u.NEF", o.id & 0xFFFF);
        return CAM_OK;
      case CAM_DT_SIZE_PTR: *static_cast<cam_size*>(p) = cam_size{4256, 2832}; return CAM_OK;
      default: return CAM_ERR_NOT_SUPPORTED;
    }
  }
  // Only camera objects get this far, so a null here means the camera has been removed.
  if (!c) return CAM_ERR_FAILED;
  // The block is read and written: the host puts a record into it with the number it asks about,
  // and the answer goes into that same record.
  if (dt == CAM_DT_DATA_BLOCK_PTR) {
    auto* block = static_cast<cam_data_block*>(p);
    if (!block->data) return CAM_ERR_FAILED;
    // The block must be large enough for the record before any field of it is read.
    if (cap == 0x8258 && block->length >= sizeof(cam_picture_control_data)) {
      auto* r = static_cast<cam_picture_control_data*>(block->data);
      const std::string body = "PICTURE CONTROL " + std::to_string(r->number);
      // The host's own buffer has to hold the whole text; for number 2 that is the 17 bytes of
      // "PICTURE CONTROL 2". On success the length is changed to what was written.
      if (!r->data || r->length < body.size()) return CAM_ERR_FAILED;
      std::memcpy(r->data, body.data(), body.size());
      r->length = static_cast<uint32_t>(body.size());
      return CAM_OK;
    }
    if (cap == 0x8259 && block->length >= sizeof(cam_picture_control_info)) {
      auto* r = static_cast<cam_picture_control_info*>(block->data);
      std::snprintf(reinterpret_cast<char*>(r->info), sizeof r->info, "INFO %u", r->number);
      return CAM_OK;
    }
    return CAM_ERR_NOT_SUPPORTED;
  }
  // operator[] creates a zero or empty entry for a capability never set, so an ID without a
  // starting value reads as zero instead of failing.
  switch (dt) {
    case CAM_DT_BOOLEAN_PTR: *static_cast<uint8_t*>(p) = c->booleans[cap] ? 1 : 0; return CAM_OK;
    case CAM_DT_INTEGER_PTR: *static_cast<int32_t*>(p) = c->integer_values[cap]; return CAM_OK;
    case CAM_DT_UNSIGNED_PTR: *static_cast<uint32_t*>(p) = c->unsigned_values[cap]; return CAM_OK;
    case CAM_DT_FLOAT_PTR: *static_cast<double*>(p) = c->floats[cap]; return CAM_OK;
    case CAM_DT_STRING_PTR: std::snprintf(static_cast<char*>(p), 256, "%s", c->strings[cap].c_str()); return CAM_OK;
    case CAM_DT_DATETIME_PTR: *static_cast<cam_datetime*>(p) = c->clock; return CAM_OK;
    case CAM_DT_RANGE_PTR: *static_cast<cam_range*>(p) = c->ranges[cap]; return CAM_OK;
    default: return CAM_ERR_NOT_SUPPORTED;
  }
}

// The second half of reading an array or enumeration: copies the contents into the buffer the host
// sized from get()'s answer. The contents are built again here, so a list that has grown since
// then no longer fits and the call fails.
int32_t get_array(cam_object* rec, uint32_t cap, uint32_t dt, intptr_t data) {
  if (dt == CAM_DT_ARRAY_PTR) {
    auto* a = reinterpret_cast<cam_array*>(data);
    const std::string body = array_body(rec, cap);
    // The product is taken in 64 bits so that a huge count cannot wrap round to a small size.
    if (!a || !a->data || body.empty() || uint64_t{a->count} * a->bytes_per_element < body.size()) return CAM_ERR_FAILED;
    std::memcpy(a->data, body.data(), body.size());
    return CAM_OK;
  }
  if (dt != CAM_DT_ENUM_PTR) return CAM_ERR_NOT_SUPPORTED;
  auto* out = reinterpret_cast<cam_enum*>(data);
  cam_enum e{};
  std::string el;
  if (!out || !enum_of(rec, cap, e, el)) return CAM_ERR_NOT_SUPPORTED;
  // Measured against the real bytes, not the count reported. With "long-list" the host's buffer is
  // larger than what is copied, and the rest of it stays as the host left it.
  if (!out->data || out->count * out->bytes_per_element < el.size()) return CAM_ERR_FAILED;
  std::memcpy(out->data, el.data(), el.size());
  return CAM_OK;
}

// Takes callbacks on any object, the mode on the module, and values on a camera. A value set on a
// camera is logged as one line, such as: set camera 1 0x8117 enum index 3 "200". The capability
// list's operations are not consulted.
int32_t set(cam_object* rec, Obj& o, uint32_t cap, uint32_t dt, intptr_t data) {
  // CAM_DT_NULL takes a callback away by storing an empty one; `data` is not looked at then.
  if (dt == CAM_DT_CALLBACK_PTR || dt == CAM_DT_NULL) {
    cam_callback cb{};
    if (dt == CAM_DT_CALLBACK_PTR) {
      // The "callbacks" failure applies to setting one, so a host can still clear its callbacks
      // while it winds down.
      if (!data || (o.type == CAM_OBJ_MODULE && sim().opt.fail_module_step == "callbacks")) return CAM_ERR_FAILED;
      // Copied, so the host's cam_callback may go after the call. What its ref points to must last
      // until the callback is cleared or the object closed.
      cb = *reinterpret_cast<const cam_callback*>(data);
    }
    switch (cap) {
      case CAM_CAP_PROGRESS_PROC: o.cb.progress = cb; return CAM_OK;
      case CAM_CAP_EVENT_PROC: o.cb.event = cb; return CAM_OK;
      case CAM_CAP_DATA_PROC: o.cb.data = cb; return CAM_OK;
      case CAM_CAP_USER_PROC: o.cb.user = cb; return CAM_OK;
      default: return CAM_ERR_NOT_SUPPORTED;
    }
  }
  if (o.type == CAM_OBJ_MODULE) {
    if (cap == CAM_CAP_MODULE_MODE && dt == CAM_DT_UNSIGNED) {
      if (sim().opt.fail_module_step == "mode") return CAM_ERR_FAILED;
      log_line("set ModuleMode " + std::to_string(static_cast<uint32_t>(data)));
      return CAM_OK;
    }
    return CAM_ERR_NOT_SUPPORTED;
  }
  Camera* c = camera_of(rec);
  // Items and data objects end here: they take callbacks and nothing else.
  if (!c) return CAM_ERR_NOT_SUPPORTED;
  const std::string at = "set camera " + std::to_string(c->id) + " " + hex(cap) + " ";
  // Booleans, integers and unsigned numbers travel in `data` itself; for the types ending in _PTR
  // it is the address of the value.
  switch (dt) {
    case CAM_DT_BOOLEAN:
      c->booleans[cap] = data != 0;
      log_line(at + "boolean " + std::to_string(data != 0 ? 1 : 0));
      return CAM_OK;
    case CAM_DT_INTEGER:
      c->integer_values[cap] = static_cast<int32_t>(data);
      log_line(at + "integer " + std::to_string(static_cast<int32_t>(data)));
      return CAM_OK;
    case CAM_DT_UNSIGNED:
      c->unsigned_values[cap] = static_cast<uint32_t>(data);
      log_line(at + "unsigned " + std::to_string(static_cast<uint32_t>(data)));
      return CAM_OK;
    case CAM_DT_FLOAT_PTR:
      c->floats[cap] = *reinterpret_cast<const double*>(data);
      log_line(at + "float " + std::to_string(c->floats[cap]));
      return CAM_OK;
    case CAM_DT_STRING_PTR: {
      // Reads at most 256 bytes, so a full buffer without a terminating zero is not read past its
      // end.
      std::string s(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), 256));
      c->strings[cap] = s;
      log_line(at + "string \"" + s + "\"");
      return CAM_OK;
    }
    case CAM_DT_DATETIME_PTR: {
      c->clock = *reinterpret_cast<const cam_datetime*>(data);
      char b[64];
      std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", c->clock.year, c->clock.month + 1u,
                    c->clock.day, c->clock.hour, c->clock.minute, c->clock.second);
      log_line(at + "datetime " + b);
      return CAM_OK;
    }
    case CAM_DT_RANGE_PTR: {
      cam_range r = *reinterpret_cast<const cam_range*>(data);
      c->ranges[cap] = r;
      char b[96];
      // A range with steps is chosen by its step number, one without by its value, and the log
      // shows whichever applies.
      if (r.steps) std::snprintf(b, sizeof b, "range step %u", r.current_step);
      else std::snprintf(b, sizeof b, "range %g", r.current);
      log_line(at + b);
      return CAM_OK;
    }
    case CAM_DT_DATA_BLOCK_PTR: {
      const auto* block = reinterpret_cast<const cam_data_block*>(data);
      // The contents of a block are logged in part but not kept, so a later read of
      // PictureControlData still gives the generated text.
      if (!block || !block->data) return CAM_ERR_FAILED;
      if (cap == 0x81AD && block->length >= sizeof(cam_preset_data)) {
        const auto* r = static_cast<const cam_preset_data*>(block->data);
        log_line(at + "preset " + std::to_string(r->preset) + " gain " + std::to_string(r->gain) + " length " +
                 std::to_string(r->length));
        return CAM_OK;
      }
      if (cap == 0x8258 && block->length >= sizeof(cam_picture_control_data)) {
        const auto* r = static_cast<const cam_picture_control_data*>(block->data);
        log_line(at + "picture control " + std::to_string(r->number) + " flag " + std::to_string(r->modified) +
                 " length " + std::to_string(r->length));
        return CAM_OK;
      }
      return CAM_ERR_NOT_SUPPORTED;
    }
    case CAM_DT_ENUM_PTR: {
      const auto* e = reinterpret_cast<const cam_enum*>(data);
      cam_enum mine{};
      std::string el;
      // Only `current` of the host's record counts; its elements are ignored and the index is
      // checked against the module's own list.
      if (!enum_of(rec, cap, mine, el) || e->current >= mine.count) return CAM_ERR_FAILED;
      c->enum_current[cap] = e->current;
      log_line(at + "enum index " + std::to_string(e->current) + " \"" + enum_element_text(rec, cap, e->current) + "\"");
      return CAM_OK;
    }
    default:
      return CAM_ERR_NOT_SUPPORTED;
  }
}

std::string kind_name(uint32_t type) {
  switch (type) {
    case CAM_OBJ_MODULE: return "module";
    case CAM_OBJ_SOURCE: return "camera";
    case CAM_OBJ_ITEM: return "item";
    default: return "data";
  }
}

// Opens one level below the parent: no parent gives the module, then camera, item and data object.
// The host provides the child record; on failure it is left untouched and nothing is registered.
int32_t open_child(cam_object* parent_rec, Obj* parent, uint32_t id, cam_object* child) {
  if (!child) return CAM_ERR_FAILED;
  Obj o;
  o.record = child;
  o.id = id;
  if (!parent_rec) {
    if (sim().opt.fail_module) return CAM_ERR_FAILED;
    o.type = CAM_OBJ_MODULE;
  } else if (!parent) {
    return CAM_ERR_FAILED;
  } else if (parent->type == CAM_OBJ_MODULE) {
    if (sim().opt.fail_open || !sim().camera(id)) return CAM_ERR_FAILED;
    o.type = CAM_OBJ_SOURCE;
  } else if (parent->type == CAM_OBJ_SOURCE) {
    Camera* c = sim().camera(parent->id);
    if (!c || std::find(c->items.begin(), c->items.end(), id) == c->items.end()) return CAM_ERR_FAILED;
    o.type = CAM_OBJ_ITEM;
  } else if (parent->type == CAM_OBJ_ITEM) {
    // The ID of a data object is its kind, and each picture has these two.
    if (id != CAM_DATA_IMAGE && id != CAM_DATA_THUMBNAIL) return CAM_ERR_FAILED;
    o.type = CAM_OBJ_DATA;
    // The data object's own ID is its kind, so the picture's number travels here; deliver() reads
    // it back to build the body.
    child->module_ref = reinterpret_cast<void*>(static_cast<uintptr_t>(parent->id));
  } else {
    return CAM_ERR_FAILED;
  }
  child->type = o.type;
  child->id = id;
  log_line("open " + kind_name(o.type) + " " + hex(id));
  // Skipped for data objects, whose module_ref already holds the picture's number.
  if (o.type != CAM_OBJ_DATA) child->module_ref = child;
  // Opening a record that is already registered starts it afresh, without callbacks.
  sim().objects[child] = o;
  return CAM_OK;
}

}  // namespace

// The one function the host calls, exported under its plain C name so that the loader can find it.
// Most commands end at the bottom, where the completion gets the same result as the caller. A
// capture or acquire returns CAM_PENDING instead and completes from a later CAM_CMD_ASYNC. An
// async or close command, and a record that is not open, return without a completion.
extern "C" __attribute__((visibility("default"))) int32_t MAIDEntryPoint(
    cam_object* rec, uint32_t cmd, uint32_t param, uint32_t dt, intptr_t data, cam_completion_fn fn, void* ref) {
  Sim& s = sim();
  // Handled before the lookup below, because opening the module comes with no record at all.
  if (cmd == CAM_CMD_OPEN) {
    int32_t r = open_child(rec, rec ? find_obj(rec) : nullptr, param, reinterpret_cast<cam_object*>(data));
    complete(rec, cmd, param, dt, data, fn, ref, r);
    return r;
  }
  Obj* o = find_obj(rec);
  if (!o) return CAM_ERR_FAILED;
  int32_t r = CAM_OK;
  switch (cmd) {
    case CAM_CMD_ASYNC:
      // The number of steps is fixed at the start, so a step queued by a running one waits for the
      // next async command; an acquire therefore needs two. The check for an empty queue is needed
      // because a callback may send an abort that clears it.
      for (size_t due = s.queue.size(); due > 0 && !s.queue.empty(); --due) {
        // Taken off the queue before it runs: the step may add to the queue, and the host may send
        // an abort or another async command from its callback.
        auto p = std::move(s.queue.front());
        s.queue.pop_front();
        p.step();
        // A callback has closed the object this command was sent to. Steps not yet run stay queued
        // for the next async command on another object.
        if (!find_obj(rec)) return CAM_OK;
      }
      return CAM_OK;
    case CAM_CMD_CLOSE:
      log_line("close " + kind_name(o->type) + " " + hex(o->id));
      // Forgets this object alone; children opened from it stay registered until the host closes
      // each of them.
      s.objects.erase(rec);
      return CAM_OK;
    case CAM_CMD_CAP_COUNT: {
      auto* out = reinterpret_cast<uint32_t*>(data);
      if (!out) return CAM_ERR_FAILED;
      if (o->type == CAM_OBJ_MODULE && s.opt.fail_module_step == "caps") {
        r = CAM_ERR_FAILED;  // reported through the completion too, as a module does
        break;
      }
      *out = s.opt.bad_count && o->type == CAM_OBJ_SOURCE ? 0xFFFFFFF0u : static_cast<uint32_t>(s.caps(*o).size());
      break;
    }
    case CAM_CMD_CAP_LIST: {
      // With "caps-change" the first fetch fails and sets the flag, the next count is one higher,
      // and a fetch with that count succeeds.
      if (s.opt.caps_change && o->type == CAM_OBJ_SOURCE && !o->caps_changed_once) {
        o->caps_changed_once = true;  // a capability appears between count and fetch
        log_line("capability list changed");
        r = CAM_ERR_CAPS_CHANGED;
        break;
      }
      if (!orvexa::camtools::write_capabilities(s.caps(*o), reinterpret_cast<cam_capability*>(data), param))
        r = CAM_ERR_FAILED;
      break;
    }
    case CAM_CMD_GET: r = get(rec, *o, param, dt, data); break;
    case CAM_CMD_GET_ARRAY: r = get_array(rec, param, dt, data); break;
    case CAM_CMD_SET: r = set(rec, *o, param, dt, data); break;
    case CAM_CMD_ENUM_CHILDREN: {
      // Collected before any callback runs, since the host may change the camera's list of
      // pictures while it handles the events.
      std::vector<uint32_t> ids;
      if (o->type == CAM_OBJ_MODULE)
        for (auto& c : s.cameras) ids.push_back(c.id);
      else if (o->type == CAM_OBJ_ITEM)
        ids = {CAM_DATA_IMAGE, CAM_DATA_THUMBNAIL};
      else if (Camera* c = camera_of(rec))
        ids = c->items;
      complete(rec, cmd, param, dt, data, fn, ref, CAM_OK);
      // The host may close the object from its event callback, which erases *o; the copy keeps the
      // callback and reference for the remaining children.
      const Obj copy = *o;
      for (uint32_t id : ids) event(copy, CAM_EVENT_ADD_CHILD, id);
      return CAM_OK;
    }
    case CAM_CMD_START: {
      log_line("start " + std::string(o->type == CAM_OBJ_SOURCE ? "camera " + std::to_string(o->id) : "object " + std::to_string(o->id)) +
               " " + hex(param));
      if (o->type == CAM_OBJ_SOURCE && param == CAM_CAP_CAPTURE) {
        // Only queued here, so the host has its CAM_PENDING before any callback of the capture
        // arrives.
        s.queue.push_back({[rec, fn, ref] {
          if (Obj* x = find_obj(rec)) capture(rec, *x, fn, ref);
        }});
        return CAM_PENDING;
      }
      if (o->type == CAM_OBJ_DATA && param == CAM_CAP_ACQUIRE) {
        // The camera readies the transfer at one step and delivers at the next,
        // so an abort right after the first step delivers nothing.
        s.queue.push_back({[rec, fn, ref, data] {
          sim().queue.push_back({[rec, fn, ref, data] {
            if (Obj* x = find_obj(rec)) deliver(rec, *x, fn, ref, data);
          }});
        }});
        return CAM_PENDING;
      }
      // Other processes in the list, such as AutoFocus, do nothing and succeed at once; the log
      // line above is their whole effect. An ID that is not listed as startable is refused.
      bool known = false;
      for (auto& c : s.caps(*o))
        if (c.id == param && (c.ops & CAM_OP_START)) known = true;
      r = known ? CAM_OK : CAM_ERR_NOT_SUPPORTED;
      break;
    }
    // Drops the waiting steps of all objects. The starts they belonged to get no completion; the
    // abort itself completes with CAM_OK.
    case CAM_CMD_ABORT: s.queue.clear(); break;
    default: r = CAM_ERR_NOT_SUPPORTED; break;
  }
  complete(rec, cmd, param, dt, data, fn, ref, r);
  return r;
}
