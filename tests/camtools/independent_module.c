/*
 * A camera module written from camtools/module_abi.h alone, in plain C: it
 * shows that the header is enough for an outside writer, and it is the far
 * side of independent_module.sh. One camera (source ID 1) with
 *   - Sensitivity 0x8117, the ISO list as an enumeration of packed strings;
 *   - high-ISO noise reduction 0x81D8, unsigned (0 off, 1 normal, 2 high,
 *     3 low);
 *   - capture 17, which completes on the host's next asynchronous step when
 *     the host waits for it (the way a real camera answers later).
 * Every set and start, and every open and close, is appended as one line to
 * the file named by ORVEXA_INDEPENDENT_LOG:
 *   set <module|source> <capability, hex> <value>
 *   start source <capability, hex>
 *   open|close <module|source> <ID>
 * A sensitivity set logs the index and the entry it names ("9 1600"), so the
 * test sees the entry that reached the camera, not only a number.
 *
 * The module is strict on purpose: a data type other than the one the
 * header gives for a capability's type, a list read with a stale count, or a
 * command on an object it never opened fails, so a host that strays from the
 * contract shows up in the transcript.
 */
#include "camtools/module_abi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SOURCE_ID 1u
#define CAP_SENSITIVITY 0x8117u
#define CAP_NOISE_REDUCTION 0x81D8u

/* One entry of a capability list; the values live in module_state. */
typedef struct cap_entry {
  uint32_t id;
  uint32_t type;
  uint32_t operations;
  const char* description;
} cap_entry;

/* Callbacks have no value type among the CAM_TYPE_* values, and the host
 * goes by CAM_OP_SET alone when it sets them: 0 is no type at all. */
#define CAP_TYPE_CALLBACK 0u

static const cap_entry module_caps[] = {
    {CAM_CAP_PROGRESS_PROC, CAP_TYPE_CALLBACK, CAM_OP_SET, "Progress Proc"},
    {CAM_CAP_EVENT_PROC, CAP_TYPE_CALLBACK, CAM_OP_SET, "Event Proc"},
    {CAM_CAP_USER_PROC, CAP_TYPE_CALLBACK, CAM_OP_SET, "User Proc"},
    {CAM_CAP_CHILDREN, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_GET_ARRAY, "Children"},
    {CAM_CAP_MODULE_MODE, CAM_TYPE_UNSIGNED, CAM_OP_GET | CAM_OP_SET, "Module Mode"},
};

static const cap_entry source_caps[] = {
    {CAM_CAP_PROGRESS_PROC, CAP_TYPE_CALLBACK, CAM_OP_SET, "Progress Proc"},
    {CAM_CAP_EVENT_PROC, CAP_TYPE_CALLBACK, CAM_OP_SET, "Event Proc"},
    {CAM_CAP_CHILDREN, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_GET_ARRAY, "Children"},
    {CAM_CAP_CAPTURE, CAM_TYPE_PROCESS, CAM_OP_START, "Capture"},
    {CAP_SENSITIVITY, CAM_TYPE_ENUM, CAM_OP_GET | CAM_OP_SET | CAM_OP_GET_ARRAY, "Sensitivity"},
    {CAP_NOISE_REDUCTION, CAM_TYPE_UNSIGNED, CAM_OP_GET | CAM_OP_SET, "High ISO Noise Reduction"},
};

/* The camera's ISO list, packed: each entry NUL-terminated, one after the
 * other (the terminating NUL of the literal is not part of the list). */
static const char iso_list[] =
    "200\0" "250\0" "320\0" "400\0" "500\0" "640\0" "800\0" "1000\0" "1250\0" "1600\0"
    "2000\0" "2500\0" "3200\0" "4000\0" "5000\0" "6400";
#define ISO_BYTES ((uint32_t)sizeof iso_list)
#define ISO_DEFAULT 0u

typedef struct module_state {
  int module_open;
  int source_open;
  uint32_t module_mode;
  uint32_t iso_index;
  uint32_t noise_reduction;
  cam_callback event_proc[2];  /* [0] module, [1] source */
  /* A capture the host waits for: completed on the next asynchronous step. */
  int capture_pending;
  cam_object* capture_object;
  cam_completion_fn capture_done;
  void* capture_ref;
} module_state;

static module_state state;
static char module_tag, source_tag;  /* module_ref values: their addresses */

static void log_line(const char* format, const char* who, uint32_t cap, const char* value) {
  const char* path = getenv("ORVEXA_INDEPENDENT_LOG");
  if (!path || !*path) return;
  FILE* file = fopen(path, "a");
  if (!file) return;
  fprintf(file, format, who, (unsigned)cap, value);
  fclose(file);
}

/* Counts the packed entries; `*start` (if given) receives where entry
 * `index` starts, and is left alone when there are fewer entries. */
static uint32_t iso_entries(uint32_t index, uint32_t* start) {
  uint32_t entries = 0, at = 0;
  while (at < ISO_BYTES) {
    if (entries == index && start) *start = at;
    at += (uint32_t)strlen(iso_list + at) + 1u;
    ++entries;
  }
  return entries;
}

static int is_source(const cam_object* object) {
  return object && object->module_ref == &source_tag && state.source_open;
}
static int is_module(const cam_object* object) {
  return object && object->module_ref == &module_tag && state.module_open;
}

static const cap_entry* find_cap(const cam_object* object, uint32_t id, uint32_t* count) {
  const cap_entry* caps = is_source(object) ? source_caps : module_caps;
  uint32_t n = is_source(object) ? (uint32_t)(sizeof source_caps / sizeof *source_caps)
                                 : (uint32_t)(sizeof module_caps / sizeof *module_caps);
  if (count) *count = n;
  for (uint32_t i = 0; i < n; ++i)
    if (caps[i].id == id) return &caps[i];
  return NULL;
}

static int32_t open_child(cam_object* parent, uint32_t id, uint32_t data_type, intptr_t data) {
  if (data_type != CAM_DT_OBJECT || !data) return CAM_ERR_FAILED;
  cam_object* child = (cam_object*)data;
  if (!parent) {
    if (id != 0 || state.module_open) return CAM_ERR_FAILED;
    memset(&state, 0, sizeof state);
    state.iso_index = ISO_DEFAULT;
    state.module_open = 1;
    child->type = CAM_OBJ_MODULE;
    child->id = 0;
    child->module_ref = &module_tag;
    log_line("open %s 0x%X%s\n", "module", 0, "");
    return CAM_OK;
  }
  if (!is_module(parent) || id != SOURCE_ID || state.source_open) return CAM_ERR_FAILED;
  state.source_open = 1;
  child->type = CAM_OBJ_SOURCE;
  child->id = SOURCE_ID;
  child->module_ref = &source_tag;
  log_line("open %s 0x%X%s\n", "source", SOURCE_ID, "");
  return CAM_OK;
}

static void finish_capture(int32_t result);

static int32_t close_object(cam_object* object) {
  if (is_source(object)) {
    finish_capture(CAM_ERR_FAILED);
    state.source_open = 0;
    log_line("close %s 0x%X%s\n", "source", SOURCE_ID, "");
    memset(&state.event_proc[1], 0, sizeof state.event_proc[1]);
    return CAM_OK;
  }
  if (is_module(object)) {
    if (state.source_open) return CAM_ERR_FAILED;  /* children are closed first */
    state.module_open = 0;
    log_line("close %s 0x%X%s\n", "module", 0, "");
    return CAM_OK;
  }
  return CAM_ERR_FAILED;
}

static int32_t list_caps(cam_object* object, uint32_t command, uint32_t param,
                         uint32_t data_type, intptr_t data) {
  uint32_t n = 0;
  const cap_entry* caps = is_source(object) ? source_caps : module_caps;
  find_cap(object, 0, &n);
  if (command == CAM_CMD_CAP_COUNT) {
    if (data_type != CAM_DT_UNSIGNED_PTR || !data) return CAM_ERR_FAILED;
    *(uint32_t*)data = n;
    return CAM_OK;
  }
  if (data_type != CAM_DT_CAP_ARRAY || !data) return CAM_ERR_FAILED;
  if (param != n) return CAM_ERR_CAPS_CHANGED;
  cam_capability* out = (cam_capability*)data;
  for (uint32_t i = 0; i < n; ++i) {
    memset(&out[i], 0, sizeof out[i]);
    out[i].id = caps[i].id;
    out[i].type = caps[i].type;
    out[i].operations = caps[i].operations;
    strncpy(out[i].description, caps[i].description, sizeof out[i].description - 1);
  }
  return CAM_OK;
}

static int32_t get_cap(cam_object* object, uint32_t cap, uint32_t data_type, intptr_t data,
                       int array) {
  if (!data) return CAM_ERR_FAILED;
  if (cap == CAM_CAP_CHILDREN) {
    if (data_type != CAM_DT_ENUM_PTR) return CAM_ERR_FAILED;
    cam_enum* list = (cam_enum*)data;
    /* The module has the one camera; the camera has no pictures. */
    uint32_t count = is_source(object) ? 0u : 1u;
    if (array) {
      if (!list->data || list->count < count || list->bytes_per_element != 4) return CAM_ERR_FAILED;
      if (count) {
        uint32_t id = SOURCE_ID;
        memcpy(list->data, &id, sizeof id);
      }
      return CAM_OK;
    }
    list->element_type = CAM_ENUM_UNSIGNED;
    list->count = count;
    list->current = 0;
    list->default_index = 0;
    list->bytes_per_element = 4;
    return CAM_OK;
  }
  if (cap == CAP_SENSITIVITY) {
    if (data_type != CAM_DT_ENUM_PTR) return CAM_ERR_FAILED;
    cam_enum* list = (cam_enum*)data;
    if (array) {
      if (!list->data || list->count < ISO_BYTES) return CAM_ERR_FAILED;
      memcpy(list->data, iso_list, ISO_BYTES);
      return CAM_OK;
    }
    list->element_type = CAM_ENUM_PACKED;
    list->count = ISO_BYTES;
    list->current = state.iso_index;
    list->default_index = ISO_DEFAULT;
    list->bytes_per_element = 1;
    return CAM_OK;
  }
  if (array) return CAM_ERR_NOT_SUPPORTED;
  if (cap == CAP_NOISE_REDUCTION && is_source(object)) {
    if (data_type != CAM_DT_UNSIGNED_PTR) return CAM_ERR_FAILED;
    *(uint32_t*)data = state.noise_reduction;
    return CAM_OK;
  }
  if (cap == CAM_CAP_MODULE_MODE && is_module(object)) {
    if (data_type != CAM_DT_UNSIGNED_PTR) return CAM_ERR_FAILED;
    *(uint32_t*)data = state.module_mode;
    return CAM_OK;
  }
  return CAM_ERR_NOT_SUPPORTED;
}

static int32_t set_cap(cam_object* object, uint32_t cap, uint32_t data_type, intptr_t data) {
  const char* who = is_source(object) ? "source" : "module";
  char value[64];
  if (cap == CAM_CAP_PROGRESS_PROC || cap == CAM_CAP_EVENT_PROC || cap == CAM_CAP_USER_PROC ||
      cap == CAM_CAP_DATA_PROC) {
    if (data_type == CAM_DT_NULL) {
      snprintf(value, sizeof value, "cleared");
    } else if (data_type == CAM_DT_CALLBACK_PTR && data) {
      const cam_callback* callback = (const cam_callback*)data;
      if (!callback->function) return CAM_ERR_FAILED;
      snprintf(value, sizeof value, "callback");
    } else {
      return CAM_ERR_FAILED;
    }
    if (cap == CAM_CAP_EVENT_PROC) {
      cam_callback* slot = &state.event_proc[is_source(object) ? 1 : 0];
      if (data_type == CAM_DT_NULL)
        memset(slot, 0, sizeof *slot);
      else
        *slot = *(const cam_callback*)data;
    }
    log_line("set %s 0x%X %s\n", who, cap, value);
    return CAM_OK;
  }
  if (cap == CAP_SENSITIVITY && is_source(object)) {
    if (data_type != CAM_DT_ENUM_PTR || !data) return CAM_ERR_FAILED;
    const cam_enum* list = (const cam_enum*)data;
    uint32_t start = ISO_BYTES;
    if (list->element_type != CAM_ENUM_PACKED || list->current >= iso_entries(list->current, &start))
      return CAM_ERR_FAILED;
    state.iso_index = list->current;
    snprintf(value, sizeof value, "%u %s", (unsigned)list->current, iso_list + start);
    log_line("set %s 0x%X %s\n", who, cap, value);
    return CAM_OK;
  }
  if (cap == CAP_NOISE_REDUCTION && is_source(object)) {
    if (data_type != CAM_DT_UNSIGNED || data < 0 || data > 3) return CAM_ERR_FAILED;
    state.noise_reduction = (uint32_t)data;
    snprintf(value, sizeof value, "%u", (unsigned)state.noise_reduction);
    log_line("set %s 0x%X %s\n", who, cap, value);
    return CAM_OK;
  }
  if (cap == CAM_CAP_MODULE_MODE && is_module(object)) {
    if (data_type != CAM_DT_UNSIGNED) return CAM_ERR_FAILED;
    state.module_mode = (uint32_t)data;
    snprintf(value, sizeof value, "%u", (unsigned)state.module_mode);
    log_line("set %s 0x%X %s\n", who, cap, value);
    return CAM_OK;
  }
  return CAM_ERR_NOT_SUPPORTED;
}

static int32_t enum_children(cam_object* object) {
  /* The host may open the child from inside the event callback, which calls
   * back into the entry point: take a copy of the callback first. */
  if (!is_module(object)) return is_source(object) ? CAM_OK : CAM_ERR_FAILED;
  cam_callback callback = state.event_proc[0];
  if (!callback.function) return CAM_ERR_FAILED;
  ((cam_event_fn)callback.function)(callback.ref, CAM_EVENT_ADD_CHILD, SOURCE_ID);
  return CAM_OK;
}

/* The completion of a pending capture is owed exactly once, whether the
 * capture ends, is aborted or its camera is closed. */
static void finish_capture(int32_t result) {
  if (!state.capture_pending) return;
  state.capture_pending = 0;
  state.capture_done(state.capture_object, CAM_CMD_START, CAM_CAP_CAPTURE, CAM_DT_NULL, 0,
                     state.capture_ref, result);
}

static int32_t dispatch(cam_object* object, uint32_t command, uint32_t param,
                        uint32_t data_type, intptr_t data, cam_completion_fn completion,
                        void* ref) {
  if (command == CAM_CMD_OPEN) return open_child(object, param, data_type, data);
  if (!is_module(object) && !is_source(object)) return CAM_ERR_FAILED;
  switch (command) {
    case CAM_CMD_ASYNC:
      finish_capture(CAM_OK);
      return CAM_OK;
    case CAM_CMD_CLOSE:
      return close_object(object);
    case CAM_CMD_CAP_COUNT:
    case CAM_CMD_CAP_LIST:
      return list_caps(object, command, param, data_type, data);
    case CAM_CMD_GET:
    case CAM_CMD_GET_ARRAY: {
      const cap_entry* cap = find_cap(object, param, NULL);
      uint32_t needed = command == CAM_CMD_GET ? CAM_OP_GET : CAM_OP_GET_ARRAY;
      if (!cap || !(cap->operations & needed)) return CAM_ERR_NOT_SUPPORTED;
      return get_cap(object, param, data_type, data, command == CAM_CMD_GET_ARRAY);
    }
    case CAM_CMD_SET: {
      const cap_entry* cap = find_cap(object, param, NULL);
      if (!cap || !(cap->operations & CAM_OP_SET)) return CAM_ERR_NOT_SUPPORTED;
      return set_cap(object, param, data_type, data);
    }
    case CAM_CMD_START: {
      const cap_entry* cap = find_cap(object, param, NULL);
      if (!cap || !(cap->operations & CAM_OP_START) || !is_source(object)) return CAM_ERR_NOT_SUPPORTED;
      if (state.capture_pending) return CAM_ERR_FAILED;
      log_line("start %s 0x%X%s\n", "source", param, "");
      if (!completion) return CAM_OK;
      state.capture_pending = 1;
      state.capture_object = object;
      state.capture_done = completion;
      state.capture_ref = ref;
      return CAM_PENDING;
    }
    case CAM_CMD_ABORT:
      finish_capture(CAM_ERR_FAILED);
      return CAM_OK;
    case CAM_CMD_ENUM_CHILDREN:
      return enum_children(object);
    default:
      return CAM_ERR_NOT_SUPPORTED;
  }
}

__attribute__((visibility("default"))) int32_t MAIDEntryPoint(
    cam_object* object, uint32_t command, uint32_t param, uint32_t data_type, intptr_t data,
    cam_completion_fn completion, void* ref);

int32_t MAIDEntryPoint(cam_object* object, uint32_t command, uint32_t param, uint32_t data_type,
                       intptr_t data, cam_completion_fn completion, void* ref) {
  int32_t result = dispatch(object, command, param, data_type, data, completion, ref);
  /* A pending capture completes later; everything else completes now. */
  if (completion && result != CAM_PENDING)
    completion(object, command, param, data_type, data, ref, result);
  return result;
}
