// The camera module host against a module that answers from the fuzz input:
// garbage counts, records, result codes and callbacks (unknown references,
// events that detach nodes in the middle of a wait, deliveries with sizes
// that do not add up). The fuzzing module keeps to the buffer sizes the host
// announced, as any module must; everything else it says is arbitrary. The
// host must neither crash, nor hang, nor touch memory it does not own.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "camtools/clock.h"
#include "camtools/host.h"

namespace {

using namespace orvexa::camtools;

// The input is read in the order written, one value per statement: the
// order in which a call's arguments are evaluated differs between compilers,
// and a crash found by the clang build must replay the same way in the GCC
// build's corpus test.
struct Bytes {
  const uint8_t* p = nullptr;
  size_t n = 0;
  bool empty() const { return n == 0; }
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
  double real() {
    const uint64_t high = u32();
    const uint64_t bits = high << 32 | u32();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Once the input is spent the rest is left as the host handed it over
  // (zeroed): a buffer the host sized at 64 MiB is not written through.
  void fill(void* dst, size_t size) {
    const size_t k = size < n ? size : n;
    if (k) std::memcpy(dst, p, k);
    p += k;
    n -= k;
  }
} in;

struct Callbacks {
  cam_callback progress{}, event{}, data{}, user{};
};
std::map<cam_object*, Callbacks> callbacks;
struct Pending {
  cam_object* object;
  uint32_t cmd, param, dt;
  intptr_t data;
  cam_completion_fn fn;
  void* ref;
};
std::vector<Pending> pending;

// The capability IDs the host and the tools act on, so the input reaches them.
constexpr uint32_t kIds[] = {2, 3, 4, 5, 7, 6, 9, 12, 14, 17, 20, 44, 49, 53, 0x8101, 0x8117, 0x8114, 0x8124,
                             0x81D8, 0x8247, 0x822E, 0x825E, 0x816D};

int32_t result() {
  switch (in.u8() % 8) {
    case 0: return CAM_PENDING;
    case 1: return CAM_ERR_CAPS_CHANGED;
    case 2: return CAM_ERR_FAILED;
    case 3: return static_cast<int32_t>(in.u32());
    default: return CAM_OK;
  }
}

void* ref_for(const cam_callback& cb) {
  return in.u8() % 5 == 0 ? reinterpret_cast<void*>(uintptr_t{in.u32()}) : cb.ref;
}

void fire_callbacks(cam_object* object) {
  auto it = callbacks.find(object);
  if (it == callbacks.end()) return;
  const Callbacks cb = it->second;  // a callback may close this object
  switch (in.u8() % 6) {
    case 0:
      if (cb.event.function) {
        void* ref = ref_for(cb.event);
        const uint32_t event = in.u8() % 9 == 8 ? 0x107 : in.u8() % 8;
        const uintptr_t data = in.u32() % 4 ? in.u8() % 4 : in.u32();
        reinterpret_cast<cam_event_fn>(cb.event.function)(ref, event, data);
      }
      break;
    case 1:
      if (cb.progress.function) {
        const uint32_t cmd = in.u32();
        const uint32_t param = in.u32();
        void* ref = ref_for(cb.progress);
        const uint32_t done = in.u8();
        const uint32_t total = in.u8() % 3 ? in.u8() : in.u32();
        reinterpret_cast<cam_progress_fn>(cb.progress.function)(cmd, param, ref, done, total);
      }
      break;
    case 2:
      if (cb.data.function) {
        cam_data_info info{};
        in.fill(&info, sizeof info);
        info.length %= 4096;
        info.rows %= 64;
        info.bytes_per_row %= 64;
        const size_t piece = (info.kinds & CAM_DATA_FILE) ? info.length : size_t{info.rows} * info.bytes_per_row;
        std::vector<uint8_t> bytes(piece);
        in.fill(bytes.data(), bytes.size());
        void* ref = ref_for(cb.data);
        const void* data = in.u8() % 7 ? bytes.data() : nullptr;
        reinterpret_cast<cam_data_fn>(cb.data.function)(ref, &info, data);
      }
      break;
    case 3:
      if (cb.user.function) {
        cam_user_request r{in.u8() % 5u, in.u8() % 2 ? "prompt" : nullptr, in.u8() % 2 ? "detail" : nullptr};
        reinterpret_cast<cam_user_fn>(cb.user.function)(ref_for(cb.user), &r);
      }
      break;
    default:
      break;
  }
}

void complete(const Pending& p, int32_t r) {
  if (p.fn) p.fn(p.object, p.cmd, p.param, p.dt, p.data, in.u8() % 9 ? p.ref : reinterpret_cast<void*>(uintptr_t{in.u32()}), r);
}

int32_t entry(cam_object* object, uint32_t cmd, uint32_t param, uint32_t dt, intptr_t data, cam_completion_fn fn,
              void* ref) {
  // Once the input is spent the module fails everything, so every wait ends.
  if (in.empty()) return CAM_ERR_FAILED;
  const int32_t r = result();
  void* p = reinterpret_cast<void*>(data);
  switch (cmd) {
    case CAM_CMD_OPEN:
      if (p && r == CAM_OK) {
        auto* child = static_cast<cam_object*>(p);
        child->type = in.u8() % 6;
        child->id = param;
        callbacks[child] = {};
      }
      break;
    case CAM_CMD_CLOSE:
      callbacks.erase(object);
      std::erase_if(pending, [object](const Pending& q) { return q.object == object; });
      break;
    case CAM_CMD_ASYNC:
      fire_callbacks(object);
      if (!pending.empty() && in.u8() % 2) {
        const Pending q = pending.back();
        pending.pop_back();
        complete(q, result());
      }
      return r;
    case CAM_CMD_CAP_COUNT:
      if (p) *static_cast<uint32_t*>(p) = in.u8() % 4 ? in.u8() % 24 : in.u32();
      break;
    case CAM_CMD_CAP_LIST:
      if (p) {
        auto* list = static_cast<cam_capability*>(p);
        for (uint32_t i = 0; i < param; ++i) {
          in.fill(&list[i], 16);
          list[i].id = kIds[in.u8() % std::size(kIds)];
          if (in.u8() % 2) list[i].type = in.u8() % 16;
          in.fill(list[i].description, in.u8() % 2 ? 8 : sizeof list[i].description);
        }
      }
      break;
    case CAM_CMD_GET:
      if (p) {
        size_t size = 0;
        switch (dt) {
          case CAM_DT_BOOLEAN_PTR: size = 1; break;
          case CAM_DT_INTEGER_PTR: case CAM_DT_UNSIGNED_PTR: size = 4; break;
          case CAM_DT_FLOAT_PTR: size = 8; break;
          case CAM_DT_SIZE_PTR: size = sizeof(cam_size); break;
          case CAM_DT_STRING_PTR: size = 256; break;
          case CAM_DT_DATETIME_PTR: size = sizeof(cam_datetime); break;
          case CAM_DT_RANGE_PTR: {
            cam_range rg{in.real(), in.real(), in.u32(), in.u32(), in.real(), in.real(), in.u8() % 4 ? in.u8() % 9u : in.u32(), 0};
            std::memcpy(p, &rg, sizeof rg);
            break;
          }
          case CAM_DT_ENUM_PTR: {
            cam_enum e{};
            e.element_type = in.u8() % 3 == 0 ? uint32_t{in.u8()} : (in.u8() % 2 ? uint32_t{CAM_ENUM_UNSIGNED} : uint32_t{CAM_ENUM_PACKED});
            e.count = in.u8() % 4 ? in.u8() % 40 : in.u32();
            e.current = in.u32();
            e.bytes_per_element = in.u8() % 4 ? (e.element_type == CAM_ENUM_PACKED ? 1 : 4) : in.u32();
            std::memcpy(p, &e, sizeof e);
            break;
          }
          case CAM_DT_ARRAY_PTR: {
            cam_array a{};
            a.count = in.u8() % 4 ? in.u8() % 200 : in.u32();
            a.bytes_per_element = in.u8() % 4 ? 1 : in.u32();
            std::memcpy(p, &a, sizeof a);
            break;
          }
          default: break;
        }
        in.fill(p, size);
      }
      break;
    case CAM_CMD_GET_ARRAY:
      // Fills exactly what the host's record says it allocated.
      if (p && dt == CAM_DT_ENUM_PTR) {
        auto* e = static_cast<cam_enum*>(p);
        if (e->data) in.fill(e->data, size_t{e->count} * e->bytes_per_element);
      } else if (p && dt == CAM_DT_ARRAY_PTR) {
        auto* a = static_cast<cam_array*>(p);
        if (a->data) in.fill(a->data, size_t{a->count} * a->bytes_per_element);
      }
      break;
    case CAM_CMD_SET:
      if (dt == CAM_DT_CALLBACK_PTR && p) {
        const cam_callback cb = *static_cast<cam_callback*>(p);
        auto& c = callbacks[object];
        if (param == CAM_CAP_PROGRESS_PROC) c.progress = cb;
        if (param == CAM_CAP_EVENT_PROC) c.event = cb;
        if (param == CAM_CAP_DATA_PROC) c.data = cb;
        if (param == CAM_CAP_USER_PROC) c.user = cb;
      } else if (dt == CAM_DT_NULL && callbacks.count(object)) {
        auto& c = callbacks[object];
        if (param == CAM_CAP_PROGRESS_PROC) c.progress = {};
        if (param == CAM_CAP_EVENT_PROC) c.event = {};
        if (param == CAM_CAP_DATA_PROC) c.data = {};
        if (param == CAM_CAP_USER_PROC) c.user = {};
      }
      break;
    default:
      break;
  }
  if (fn) {
    const Pending q{object, cmd, param, dt, data, fn, ref};
    switch (in.u8() % 4) {
      case 0: pending.push_back(q); break;     // completed by a later step
      case 1: break;                           // never completed
      default: complete(q, r); break;
    }
  }
  if (in.u8() % 3 == 0) fire_callbacks(object);
  return r;
}

// The folder's name lives in a buffer that is never destroyed: a path
// object made after the exit handler was registered would be destroyed
// before the handler runs, and the folder would stay behind.
char g_scratch[] = "/tmp/orvexa-fuzz-camera-XXXXXX";

std::filesystem::path scratch() {
  static const bool made = [] {
    if (!::mkdtemp(g_scratch)) std::abort();
    // The tools print a great deal and read answers: neither matters here.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "r", stdin);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_scratch, ec);
    });
    return true;
  }();
  (void)made;
  return g_scratch;
}

Node* pick_node(Host& h, Node* m) {
  Node* n = m;
  while (h.alive(n) && !n->children.empty() && in.u8() % 2) n = n->children[in.u8() % n->children.size()];
  return h.alive(n) ? n : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = scratch();
  // Delivered files land in the current folder: the scratch one, for this input only.
  std::error_code cwd_error;
  const auto cwd = std::filesystem::current_path(cwd_error);
  if (cwd_error || ::chdir(dir.c_str()) != 0) return 0;
  in = Bytes{data, size};
  callbacks.clear();
  pending.clear();
  {
    // Waits for the module pass no real time: each input starts at time 0,
    // so a run replays the same way every time.
    VirtualClock clock;
    Host h(clock);
    h.use_entry_point(&entry);
    char value[16];
    std::snprintf(value, sizeof value, "%d", static_cast<int>(in.u8()) - 3);
    h.value_arg = in.u8() % 4 ? value : nullptr;
    h.enum_unsigned_from_input = in.u8() % 2;
    if (h.open_module()) {
      Node* m = h.module();
      h.read_capabilities(m);
      h.install_callbacks(m);
      h.children_list(m);
      h.attach_child(m, in.u8() % 3);
      for (int step = 0; step < 64 && !in.empty(); ++step) {
        Node* n = pick_node(h, m);
        if (!n) break;
        const uint32_t cap = n->caps.empty() ? kIds[in.u8() % std::size(kIds)] : n->caps[in.u8() % n->caps.size()].id;
        switch (in.u8() % 16) {
          case 0: h.edit_boolean(n, cap); break;
          case 1: h.edit_integer(n, cap); break;
          case 2: h.edit_unsigned(n, cap); break;
          case 3: h.edit_float(n, cap); break;
          case 4: h.edit_string(n, cap); break;
          case 5: h.edit_size(n, cap); break;
          case 6: h.edit_datetime(n, cap); break;
          case 7: h.edit_range(n, cap); break;
          case 8: h.edit_enum(n, cap); break;
          case 9: {
            cam_array a{};
            if (h.fetch_array(n, cap, a)) std::free(a.data);
            break;
          }
          case 10: h.acquire(n, n->id); break;
          case 11: h.start_capability(n, cap); break;
          case 12: h.enumerate_children(n); break;
          case 13: h.attach_child(n, in.u8() % 4); break;
          case 14:
            if (n->parent) h.detach_child(n->parent, n->id);
            break;
          default: h.async_step(n); break;
        }
      }
      h.close_tree();
    }
  }
  // Nothing of this input's outlives it: an input that ends with as many
  // frees as allocations is not run a second time for a leak check.
  callbacks.clear();
  pending = {};
  // Whatever was delivered goes, so each input starts from an empty folder.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
  std::filesystem::current_path(cwd, ec);
  return 0;
}
