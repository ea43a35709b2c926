// A camera module for real cameras through libgphoto2, so the unchanged
// camera tools drive a tethered camera on Linux. Installed as "Type0001.md3".
//
// What it offers, and only where the camera has it:
//   module   its sources: the cameras libgphoto2 detects, IDs 1..n
//   source   Name (the model), Sensitivity (0x8117) as packed strings from
//            the camera's "iso" choices, the high-ISO noise reduction
//            (0x81D8) when the camera has such a setting (its value is the
//            station's noise code: 0 Off, 1 Normal, 2 High, 3 Low), Capture
//            (17), which takes a picture and reports it as a new item
//   item     DataTypes (image, file), Name; its image data object (1)
//   data     Acquire (20): downloads the file and delivers it in one piece
// A setting the camera lacks is not offered: the tools then report their
// error prompt instead of pretending to set it.
//
// ORVEXA_CAMSIM_LOG, when set, logs every set and start as the simulated
// module does.

#include <gphoto2/gphoto2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camtools/module_abi.h"
#include "camtools/module_kit.h"

namespace {

// The file is opened for appending and closed again for each line, so earlier lines are already
// written out if the process dies later. If the file can't be opened, the line is dropped and the
// command carries on.
void log_line(const std::string& line) {
  const char* path = std::getenv("ORVEXA_CAMSIM_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The camera's names for its high-ISO noise reduction, and the choice names
// for the station's codes 0..3.
constexpr const char* kNoiseSettings[] = {"highisonr", "highisonoisereduction", "isonoisereduction"};
// The row index is the station's code. The names within a row are tried from left to right and
// compared with case, and nullptr only pads the row.
constexpr const char* kNoiseChoices[][3] = {{"Off", "off", nullptr},
                                            {"Normal", "Norm", "On"},
                                            {"High", "high", nullptr},
                                            {"Low", "low", nullptr}};

// The host's procedures for one object, stored by CAM_CMD_SET. A zero function means none is set.
// The module calls event and data; it only stores progress and user.
struct Callbacks {
  cam_callback progress{}, event{}, data{}, user{};
};

// Where the camera keeps a shot. Both parts are needed to download it later.
struct Picture {
  std::string folder, name;
};

// One detected camera. It outlives its connection: closing the camera clears only the camera
// pointer, so the pictures and their IDs are still there when the source is opened again.
// next_item only grows, so an item ID is not given out twice.
struct Source {
  std::string model, port;
  Camera* camera = nullptr;
  std::map<uint32_t, Picture> pictures;
  uint32_t next_item = 1;
  std::string noise_setting;  // the camera's own name for it; empty: none
};

// The module's own record of an object the host has opened, kept in Module::objects under the
// address of the host's cam_object. A module object leaves source at 0, which no camera uses.
struct Obj {
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t source = 0;  // for sources, items and data: the camera's ID
  uint32_t item = 0;    // for data objects: the item's ID
  Callbacks cb;
};

struct Module {
  GPContext* context = gp_context_new();
  std::map<uint32_t, Source> sources;
  std::map<cam_object*, Obj> objects;
  bool detected = false;

  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  // The cameras go first, because gp_camera_exit still needs the context.
  ~Module() {
    for (auto& [id, s] : sources) close_camera(s);
    gp_context_unref(context);
  }

  // Detection runs once and its result stays, so a camera ID keeps its meaning for the life of the
  // process; a camera plugged in later is not picked up. An error makes n negative and the loop is
  // skipped.
  void detect() {
    if (detected) return;
    detected = true;
    CameraList* list = nullptr;
    if (gp_list_new(&list) < GP_OK) return;
    const int n = gp_camera_autodetect(list, context);
    for (int i = 0; i < n; ++i) {
      const char* name = nullptr;
      const char* port = nullptr;
      if (gp_list_get_name(list, i, &name) < GP_OK || gp_list_get_value(list, i, &port) < GP_OK) continue;
      Source s;
      s.model = name ? name : "";
      s.port = port ? port : "";
      // The ID is the number of cameras stored so far plus one, so an entry skipped above leaves
      // no gap: if the first of three can't be read, the other two become 1 and 2.
      sources[static_cast<uint32_t>(sources.size() + 1)] = s;
    }
    gp_list_free(list);
  }

  // Binds the camera to the model and port found by detect before gp_camera_init, so that with
  // several cameras connected the chosen one is opened. It does nothing if the camera is already
  // open. s.camera is set only after every step has succeeded, so a failed open leaves the source
  // closed and can be tried again.
  bool open_camera(Source& s) {
    if (s.camera) return true;
    Camera* cam = nullptr;
    if (gp_camera_new(&cam) < GP_OK) return false;
    CameraAbilitiesList* al = nullptr;
    GPPortInfoList* pl = nullptr;
    bool ok = gp_abilities_list_new(&al) >= GP_OK && gp_abilities_list_load(al, context) >= GP_OK;
    if (ok) {
      const int m = gp_abilities_list_lookup_model(al, s.model.c_str());
      CameraAbilities a;
      ok = m >= 0 && gp_abilities_list_get_abilities(al, m, &a) >= GP_OK && gp_camera_set_abilities(cam, a) >= GP_OK;
    }
    ok = ok && gp_port_info_list_new(&pl) >= GP_OK && gp_port_info_list_load(pl) >= GP_OK;
    if (ok) {
      const int p = gp_port_info_list_lookup_path(pl, s.port.c_str());
      GPPortInfo info;
      ok = p >= 0 && gp_port_info_list_get_info(pl, p, &info) >= GP_OK && gp_camera_set_port_info(cam, info) >= GP_OK;
    }
    ok = ok && gp_camera_init(cam, context) >= GP_OK;
    // Both lists are released whether or not the open worked; either is still null if an earlier
    // step failed.
    if (al) gp_abilities_list_free(al);
    if (pl) gp_port_info_list_free(pl);
    if (!ok) {
      gp_camera_free(cam);
      return false;
    }
    s.camera = cam;
    // The name differs between cameras, so each is asked for in turn and the first one the camera
    // answers is kept. With none, noise_setting stays empty and the capability is not offered.
    for (const char* name : kNoiseSettings) {
      CameraWidget* w = nullptr;
      if (gp_camera_get_single_config(cam, name, &w, context) >= GP_OK) {
        gp_widget_free(w);
        s.noise_setting = name;
        break;
      }
    }
    return true;
  }

  // May be called on a source that is already closed. Resetting the pointer is what lets
  // open_camera connect again and makes the other functions refuse to use the camera meanwhile.
  void close_camera(Source& s) {
    if (!s.camera) return;
    gp_camera_exit(s.camera, context);
    gp_camera_unref(s.camera);
    s.camera = nullptr;
  }
};

Module& mod() {
  static Module m;
  return m;
}

// Returns null for a record that was not opened or has been closed. The pointer survives the
// opening of other objects, since map entries don't move, but not the closing of this one.
Obj* find(cam_object* rec) {
  auto it = mod().objects.find(rec);
  return it == mod().objects.end() ? nullptr : &it->second;
}

// Gives null for the module object, whose source is 0 while camera IDs start at 1.
Source* source_of(const Obj& o) {
  auto it = mod().sources.find(o.source);
  return it == mod().sources.end() ? nullptr : &it->second;
}

// A radio or menu setting's choices and current index.
struct Choices {
  std::vector<std::string> names;
  // Index into names, or -1 when the camera's present value matches none of them.
  int current = -1;
};

// Asks the camera each time, so the answer follows changes made on its body. Unreadable choices
// are skipped, which is why current counts the names kept so far and not the widget's own index.
// Returns false when the camera is closed, lacks the setting or lists no choices.
bool read_choices(Source& s, const char* setting, Choices& out) {
  CameraWidget* w = nullptr;
  if (!s.camera || gp_camera_get_single_config(s.camera, setting, &w, mod().context) < GP_OK) return false;
  const char* value = nullptr;
  gp_widget_get_value(w, &value);
  const int n = gp_widget_count_choices(w);
  for (int i = 0; i < n; ++i) {
    const char* c = nullptr;
    if (gp_widget_get_choice(w, i, &c) < GP_OK || !c) continue;
    if (value && std::strcmp(value, c) == 0) out.current = static_cast<int>(out.names.size());
    out.names.push_back(c);
  }
  gp_widget_free(w);
  return n > 0;
}

bool write_choice(Source& s, const char* setting, const std::string& choice) {
  CameraWidget* w = nullptr;
  if (!s.camera || gp_camera_get_single_config(s.camera, setting, &w, mod().context) < GP_OK) return false;
  // gp_widget_set_value changes only the local widget; the second call sends it to the camera.
  bool ok = gp_widget_set_value(w, choice.c_str()) >= GP_OK &&
            gp_camera_set_single_config(s.camera, setting, w, mod().context) >= GP_OK;
  gp_widget_free(w);
  return ok;
}

using Cap = orvexa::camtools::ModuleCap;

// Builds the list afresh for the object's type. For a source this queries the camera, so the
// result can change from one call to the next, and the count and list commands each call it anew.
std::vector<Cap> caps_of(const Obj& o) {
  std::vector<Cap> c = {{CAM_CAP_PROGRESS_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "ProgressProc"},
                        {CAM_CAP_EVENT_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "EventProc"}};
  const uint32_t r = CAM_OP_GET, rw = CAM_OP_GET | CAM_OP_SET;
  switch (o.type) {
    case CAM_OBJ_MODULE:
      c.push_back({CAM_CAP_USER_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "UIRequestProc"});
      c.push_back({CAM_CAP_CHILDREN, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_GET_ARRAY, "Children"});
      c.push_back({CAM_CAP_MODULE_MODE, CAM_TYPE_UNSIGNED, rw, "ModuleMode"});
      break;
    case CAM_OBJ_SOURCE: {
      c.push_back({CAM_CAP_CHILDREN, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_GET_ARRAY, "Children"});
      c.push_back({9, CAM_TYPE_STRING, r, "Name"});
      c.push_back({CAM_CAP_CAPTURE, CAM_TYPE_PROCESS, CAM_OP_START, "Capture"});
      Source* s = source_of(o);
      Choices iso;
      if (s && read_choices(*s, "iso", iso))
        c.push_back({0x8117, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_SET | CAM_OP_GET_ARRAY, "Sensitivity"});
      if (s && !s->noise_setting.empty()) c.push_back({0x81D8, CAM_TYPE_UNSIGNED, rw, "HighISONoiseReduction"});
      break;
    }
    case CAM_OBJ_ITEM:
      c.push_back({9, CAM_TYPE_STRING, r, "Name"});
      c.push_back({CAM_CAP_DATA_TYPES, CAM_TYPE_UNSIGNED, r, "DataTypes"});
      break;
    case CAM_OBJ_DATA:
      c.push_back({CAM_CAP_DATA_PROC, CAM_TYPE_PROCESS, CAM_OP_SET, "DataProc"});
      c.push_back({CAM_CAP_ACQUIRE, CAM_TYPE_PROCESS, CAM_OP_START, "Acquire"});
      break;
    default:
      break;
  }
  return c;
}

void event(const Obj& o, uint32_t ev, uintptr_t data) {
  if (o.cb.event.function) reinterpret_cast<cam_event_fn>(o.cb.event.function)(o.cb.event.ref, ev, data);
}

// Ends each string with a zero byte, the last one included: "100" and "200" become 8 bytes.
std::string packed(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + '\0';
  return out;
}

// Serves both halves of reading a list. With elements false it writes only the header, from which
// the host learns how much room to provide; with elements true it copies the elements into e->data
// and leaves the header as the host passed it. The list is rebuilt each time, so it may have grown
// in between.
int32_t get_enum(Obj& o, uint32_t cap, cam_enum* e, bool elements) {
  std::string bytes;
  cam_enum r{};
  if (cap == CAM_CAP_CHILDREN) {
    std::vector<uint32_t> ids;
    if (o.type == CAM_OBJ_MODULE) {
      mod().detect();
      for (auto& [id, s] : mod().sources) ids.push_back(id);
    } else if (Source* s = source_of(o)) {
      for (auto& [id, p] : s->pictures) ids.push_back(id);
    }
    r.element_type = CAM_ENUM_UNSIGNED;
    r.bytes_per_element = 4;
    r.count = static_cast<uint32_t>(ids.size());
    bytes.assign(reinterpret_cast<const char*>(ids.data()), ids.size() * 4);
  } else if (cap == 0x8117 && o.type == CAM_OBJ_SOURCE) {
    Source* s = source_of(o);
    Choices iso;
    if (!s || !read_choices(*s, "iso", iso)) return CAM_ERR_NOT_SUPPORTED;
    bytes = packed(iso.names);
    r.element_type = CAM_ENUM_PACKED;
    r.bytes_per_element = 1;
    // For packed strings the count is in bytes, not in strings.
    r.count = static_cast<uint32_t>(bytes.size());
    // The field is unsigned, so an unknown current value is given as the first choice.
    r.current = iso.current < 0 ? 0 : static_cast<uint32_t>(iso.current);
  } else {
    return CAM_ERR_NOT_SUPPORTED;
  }
  if (!elements) {
    *e = r;
    return CAM_OK;
  }
  // The host's buffer must hold the list as it is now: three children need 12 bytes, so a count of
  // 2 with 4 bytes each is refused. The product is taken in 64 bits so that it can't wrap.
  if (!e->data || uint64_t{e->count} * e->bytes_per_element < bytes.size()) return CAM_ERR_FAILED;
  std::memcpy(e->data, bytes.data(), bytes.size());
  return CAM_OK;
}

// Takes only the index from the host's enum; the string comes from a fresh reading of the camera's
// choices.
int32_t set_sensitivity(Obj& o, const cam_enum* e) {
  Source* s = source_of(o);
  Choices iso;
  if (!s || !e || !read_choices(*s, "iso", iso)) return CAM_ERR_NOT_SUPPORTED;
  // The tools' packed-string index is the chosen string's position in the list.
  if (e->current >= iso.names.size()) return CAM_ERR_FAILED;
  const std::string& choice = iso.names[e->current];
  const bool ok = write_choice(*s, "iso", choice);
  log_line("set camera " + std::to_string(o.source) + " 0x8117 enum index " + std::to_string(e->current) + " \"" +
           choice + "\"" + (ok ? "" : " failed"));
  return ok ? CAM_OK : CAM_ERR_FAILED;
}

// Writes the first name in the code's row that the camera offers. For code 1 on a camera with only
// "Off" and "On", "Normal" and "Norm" find nothing and "On" is written. If that write fails, no
// further name is tried.
int32_t set_noise(Obj& o, uint32_t code) {
  Source* s = source_of(o);
  if (!s || s->noise_setting.empty() || code > 3) return CAM_ERR_FAILED;
  Choices ch;
  if (!read_choices(*s, s->noise_setting.c_str(), ch)) return CAM_ERR_FAILED;
  for (const char* want : kNoiseChoices[code]) {
    if (!want) continue;
    for (const auto& name : ch.names)
      if (name == want) {
        const bool ok = write_choice(*s, s->noise_setting.c_str(), name);
        log_line("set camera " + std::to_string(o.source) + " 0x81D8 unsigned " + std::to_string(code) + " \"" + name +
                 "\"" + (ok ? "" : " failed"));
        return ok ? CAM_OK : CAM_ERR_FAILED;
      }
  }
  return CAM_ERR_FAILED;  // the camera has no choice for this code
}

int32_t capture(cam_object*, Obj& o) {
  Source* s = source_of(o);
  if (!s || !s->camera) return CAM_ERR_FAILED;
  CameraFilePath path{};
  log_line("start camera " + std::to_string(o.source) + " 0x11");
  if (gp_camera_capture(s->camera, GP_CAPTURE_IMAGE, &path, mod().context) < GP_OK) return CAM_ERR_FAILED;
  // The picture must be stored before the event goes out, because the host may open the new item
  // from inside its event procedure and open_child looks it up there.
  const uint32_t id = s->next_item++;
  s->pictures[id] = Picture{path.folder, path.name};
  log_line("captured " + std::string(path.folder) + "/" + path.name);
  event(o, CAM_EVENT_ADD_CHILD, id);
  return CAM_OK;
}

// Judges by the text from the last dot on, in lower case: "A.B.NEF" gives ".nef". A name without a
// dot or with another ending gives 0.
uint32_t file_type_of(const std::string& name) {
  std::string ext = name.substr(name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.'));
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".nef") return CAM_FILE_NEF;
  if (ext == ".jpg" || ext == ".jpeg") return CAM_FILE_JPEG;
  if (ext == ".tif" || ext == ".tiff") return CAM_FILE_TIFF;
  return 0;
}

// Needs an open camera, a data procedure set beforehand on this object and a picture still listed
// for its item. The download and the delivery both finish before it returns.
int32_t acquire(Obj& o) {
  Source* s = source_of(o);
  if (!s || !s->camera || !o.cb.data.function) return CAM_ERR_FAILED;
  auto it = s->pictures.find(o.item);
  if (it == s->pictures.end()) return CAM_ERR_FAILED;
  CameraFile* file = nullptr;
  if (gp_file_new(&file) < GP_OK) return CAM_ERR_FAILED;
  // Stays a failure unless the host's data procedure is reached and replaces it.
  int32_t r = CAM_ERR_FAILED;
  const char* data = nullptr;
  unsigned long size = 0;
  if (gp_camera_file_get(s->camera, it->second.folder.c_str(), it->second.name.c_str(), GP_FILE_TYPE_NORMAL, file,
                         mod().context) >= GP_OK &&
      gp_file_get_data_and_size(file, &data, &size) >= GP_OK && size <= 0xFFFFFFFFul) {
    cam_data_info info{};
    info.kinds = CAM_DATA_IMAGE | CAM_DATA_FILE;
    info.file_type = file_type_of(it->second.name);
    // Equal total and piece lengths tell the host that this one call carries the whole file. The
    // size was checked above to fit 32 bits.
    info.total_length = static_cast<uint32_t>(size);
    info.length = static_cast<uint32_t>(size);
    r = reinterpret_cast<cam_data_fn>(o.cb.data.function)(o.cb.data.ref, &info, data);
    log_line("deliver " + it->second.name + " result " + std::to_string(r));
  }
  // The data pointer belongs to the file object, so it is released only after the host's procedure
  // has returned.
  gp_file_unref(file);
  return r == CAM_OK ? CAM_OK : CAM_ERR_FAILED;
}

// Each kind of parent opens one kind of child: no parent gives the module, then source, item and
// data object. Opening a source also connects to its camera. The host's record and the objects map
// are touched only once every check has passed.
int32_t open_child(cam_object* parent_rec, uint32_t id, cam_object* child) {
  if (!child) return CAM_ERR_FAILED;
  Obj o;
  o.id = id;
  if (!parent_rec) {
    o.type = CAM_OBJ_MODULE;
  } else {
    Obj* p = find(parent_rec);
    if (!p) return CAM_ERR_FAILED;
    if (p->type == CAM_OBJ_MODULE) {
      mod().detect();
      auto it = mod().sources.find(id);
      if (it == mod().sources.end() || !mod().open_camera(it->second)) return CAM_ERR_FAILED;
      o.type = CAM_OBJ_SOURCE;
      o.source = id;
    } else if (p->type == CAM_OBJ_SOURCE) {
      Source* s = source_of(*p);
      if (!s || !s->pictures.count(id)) return CAM_ERR_FAILED;
      o.type = CAM_OBJ_ITEM;
      o.source = p->source;
    } else if (p->type == CAM_OBJ_ITEM && id == CAM_DATA_IMAGE) {
      o.type = CAM_OBJ_DATA;
      o.source = p->source;
      // A data object's own ID is the data type, so the item's ID has to be carried along for
      // acquire to find the picture.
      o.item = p->id;
    } else {
      return CAM_ERR_FAILED;
    }
  }
  child->type = o.type;
  child->id = id;
  child->module_ref = child;
  // Replaces any entry left under the same address, so a reused record starts without callbacks.
  mod().objects[child] = o;
  return CAM_OK;
}

}  // namespace

// The host's single way in. Every command runs to its end within the call; those that break out of
// the switch then report through the completion function, while the direct returns give their
// result only as the return value.
extern "C" __attribute__((visibility("default"))) int32_t MAIDEntryPoint(
    cam_object* rec, uint32_t cmd, uint32_t param, uint32_t dt, intptr_t data, cam_completion_fn fn, void* ref) {
  int32_t r = CAM_OK;
  // Handled before the lookup because the record passed here is the parent, which is null when the
  // module itself is opened.
  if (cmd == CAM_CMD_OPEN) {
    r = open_child(rec, param, reinterpret_cast<cam_object*>(data));
    if (fn) fn(rec, cmd, param, dt, data, ref, r);
    return r;
  }
  Obj* o = find(rec);
  if (!o) return CAM_ERR_FAILED;
  void* p = reinterpret_cast<void*>(data);
  bool added_child = false;
  switch (cmd) {
    // No work is ever left pending between calls, so there is nothing to advance here, nor
    // anything for CAM_CMD_ABORT to stop.
    case CAM_CMD_ASYNC:
      return CAM_OK;
    case CAM_CMD_CLOSE:
      if (o->type == CAM_OBJ_SOURCE)
        if (Source* s = source_of(*o)) mod().close_camera(*s);
      // After this o points to an erased entry, so the case returns at once and skips the code
      // below the switch.
      mod().objects.erase(rec);
      return CAM_OK;
    case CAM_CMD_CAP_COUNT:
      if (!p) return CAM_ERR_FAILED;
      *static_cast<uint32_t*>(p) = static_cast<uint32_t>(caps_of(*o).size());
      break;
    case CAM_CMD_CAP_LIST: {
      if (!orvexa::camtools::write_capabilities(caps_of(*o), static_cast<cam_capability*>(p), param))
        r = CAM_ERR_CAPS_CHANGED;
      break;
    }
    case CAM_CMD_GET:
      if (!p) return CAM_ERR_FAILED;
      if (dt == CAM_DT_ENUM_PTR) {
        r = get_enum(*o, param, static_cast<cam_enum*>(p), false);
      } else if (dt == CAM_DT_STRING_PTR && param == 9) {
        std::string name = o->type == CAM_OBJ_SOURCE && source_of(*o) ? source_of(*o)->model : "";
        if (o->type == CAM_OBJ_ITEM && source_of(*o)) name = source_of(*o)->pictures[o->id].name;
        // The host's buffer must have room for 256 bytes; a longer name is cut to 255 characters
        // and still ends in a zero.
        std::snprintf(static_cast<char*>(p), 256, "%s", name.c_str());
      } else if (dt == CAM_DT_UNSIGNED_PTR && param == CAM_CAP_DATA_TYPES) {
        *static_cast<uint32_t*>(p) = CAM_DATA_IMAGE | CAM_DATA_FILE;
      } else if (dt == CAM_DT_UNSIGNED_PTR && param == 0x81D8) {
        Source* s = source_of(*o);
        Choices ch;
        uint32_t code = 0;
        if (!s || s->noise_setting.empty() || !read_choices(*s, s->noise_setting.c_str(), ch) || ch.current < 0) {
          r = CAM_ERR_FAILED;
          break;
        }
        // The reverse of set_noise: finds the row that holds the camera's present choice, so "On"
        // reads back as 1.
        for (uint32_t c = 0; c < 4; ++c)
          for (const char* want : kNoiseChoices[c])
            if (want && ch.names[static_cast<size_t>(ch.current)] == want) code = c;
        *static_cast<uint32_t*>(p) = code;
      } else if (dt == CAM_DT_UNSIGNED_PTR && param == CAM_CAP_MODULE_MODE) {
        *static_cast<uint32_t*>(p) = 1;
      } else {
        r = CAM_ERR_NOT_SUPPORTED;
      }
      break;
    case CAM_CMD_GET_ARRAY:
      r = dt == CAM_DT_ENUM_PTR && p ? get_enum(*o, param, static_cast<cam_enum*>(p), true) : CAM_ERR_NOT_SUPPORTED;
      break;
    case CAM_CMD_SET:
      if (dt == CAM_DT_CALLBACK_PTR || dt == CAM_DT_NULL) {
        // The callback is copied, so the host's structure need not outlive the call. CAM_DT_NULL
        // or a null pointer stores an empty one, which switches the procedure off.
        const cam_callback cb = dt == CAM_DT_CALLBACK_PTR && p ? *static_cast<cam_callback*>(p) : cam_callback{};
        switch (param) {
          case CAM_CAP_PROGRESS_PROC: o->cb.progress = cb; break;
          case CAM_CAP_EVENT_PROC: o->cb.event = cb; break;
          case CAM_CAP_DATA_PROC: o->cb.data = cb; break;
          case CAM_CAP_USER_PROC: o->cb.user = cb; break;
          default: r = CAM_ERR_NOT_SUPPORTED; break;
        }
      } else if (param == CAM_CAP_MODULE_MODE && dt == CAM_DT_UNSIGNED) {
        r = CAM_OK;
      } else if (param == 0x8117 && dt == CAM_DT_ENUM_PTR) {
        r = set_sensitivity(*o, static_cast<const cam_enum*>(p));
      } else if (param == 0x81D8 && dt == CAM_DT_UNSIGNED) {
        // An unsigned value travels in data itself, not behind a pointer as in the get commands.
        r = set_noise(*o, static_cast<uint32_t>(data));
      } else {
        r = CAM_ERR_NOT_SUPPORTED;
      }
      break;
    case CAM_CMD_ENUM_CHILDREN:
      // Reported after the completion, as events the host opens.
      added_child = true;
      break;
    case CAM_CMD_START:
      if (o->type == CAM_OBJ_SOURCE && param == CAM_CAP_CAPTURE) r = capture(rec, *o);
      else if (o->type == CAM_OBJ_DATA && param == CAM_CAP_ACQUIRE) r = acquire(*o);
      else r = CAM_ERR_NOT_SUPPORTED;
      break;
    case CAM_CMD_ABORT:
      break;
    default:
      r = CAM_ERR_NOT_SUPPORTED;
      break;
  }
  if (fn) fn(rec, cmd, param, dt, data, ref, r);
  if (added_child && r == CAM_OK) {
    // The host may close this object from inside an event procedure, which erases the entry o
    // points to, so the events work from a copy.
    const Obj copy = *o;
    // The IDs are collected before the first event, because a procedure that takes a picture would
    // change the map while it is being walked.
    std::vector<uint32_t> ids;
    if (copy.type == CAM_OBJ_MODULE)
      for (auto& [id, s] : mod().sources) ids.push_back(id);
    else if (copy.type == CAM_OBJ_SOURCE && source_of(copy))
      for (auto& [id, pic] : source_of(copy)->pictures) ids.push_back(id);
    else if (copy.type == CAM_OBJ_ITEM)
      ids.push_back(CAM_DATA_IMAGE);
    for (uint32_t id : ids) event(copy, CAM_EVENT_ADD_CHILD, id);
  }
  return r;
}
