/*
 * Drives a camera through a module loaded at run time as a shared library: commands go to its one
 * entry point, while events, progress, questions and picture data come back through static
 * callbacks. load_module() and open_module() come first, and close_tree() must run before
 * unload_module(), since closing needs the entry point. Children announced by events become a tree
 * of nodes. Callbacks can run inside a module call and detach nodes, so sets of live nodes,
 * buffers and tickets tell whether a pointer may still be used. The editors show one capability
 * and write back the operator's answer.
 */
#include "camtools/host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

namespace orvexa::camtools {

namespace {

// Limits on what a module may announce: far above any real camera, low
// enough that a garbage count is refused instead of allocated.
constexpr uint32_t kMaxCapabilities = 4096;
// 64 MiB, so a list of 4-byte ids may hold up to 16777216 entries.
constexpr uint64_t kMaxElementBytes = 64ull << 20;
// An enumeration is a menu for the operator; a camera's longest (its
// sensitivities, its picture controls) has a few dozen entries. A list past
// this is refused rather than printed line by line.
constexpr uint32_t kMaxEnumEntries = 4096;
// 2 GiB. data_proc() compares the announced total against it, not the bytes received so far; a
// total of exactly this size is still accepted.
constexpr uint64_t kMaxDeliveryBytes = 1ull << 31;
// A module that keeps reporting a changed list is not read forever.
constexpr int kMaxRereads = 100;
// The pause between two polls of a module while a command is outstanding.
constexpr uint32_t kPollPauseMs = 10;

// The callbacks are static and reach their object through this pointer, so the Host constructed
// last is the one that answers them.
Host* g_host = nullptr;
// Plain addresses, so that a reference handed back by the module can be looked up before it is
// cast or followed. An address missing here may belong to a deleted node.
std::set<const void*> g_live_nodes;
std::set<const void*> g_live_buffers;
std::set<const void*> g_live_tickets;

// Collects one delivery, piece by piece, until data_proc() can write it as a file. Once a start
// command has been given, its ticket owns the buffer; before that, the method that made it must
// free it.
struct DeliveryBuffer {
  std::vector<unsigned char> data;  // empty until the first piece
  // Set at the first piece. It is needed beside `received` because a first piece of zero bytes
  // leaves `received` at 0, and the second piece must not count as a first one.
  bool held = false;
  uint64_t received = 0;
  uint64_t total = 0;
  uint32_t item = 0;
};

// The address leaves the live set before the memory goes, so data_proc() refuses a piece that
// still carries the old reference. Null is accepted and does nothing.
void free_buffer(DeliveryBuffer* b) {
  if (!b) return;
  g_live_buffers.erase(b);
  delete b;
}

const char* type_name(uint32_t type) {
  switch (type) {
    case CAM_OBJ_MODULE: return "Module";
    case CAM_OBJ_SOURCE: return "Source";
    case CAM_OBJ_ITEM: return "Item";
    default: return "Data";
  }
}

bool readable_file(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Writes `size` bytes as `name` through a temporary beside it, so a file of
// that name is either whole or absent.
bool write_whole(const std::string& name, const unsigned char* data, size_t size) {
  // The process id keeps two programs working in one directory apart. The temporary lies in the
  // same directory as the final name because link() cannot cross file systems.
  const std::string tmp = ".orvexa-" + name + "." + std::to_string(getpid()) + ".part";
  // A leftover of the same name is emptied, and a symbolic link in its place makes the open fail
  // instead of being followed.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // write() may take fewer bytes than it is given, so the loop goes on from `done`. An interrupted
  // call is repeated; another error, or no progress, leaves `done` short of `size` and fails the
  // check below.
  while (done < size) {
    ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // The bytes are flushed to disk before the final name is made, so the name does not appear ahead
  // of its contents.
  bool ok = done == size && ::fsync(fd) == 0;
  // close() stands left of the && so that it runs even when an earlier step has failed; the other
  // way round the descriptor would stay open.
  ok = ::close(fd) == 0 && ok;
  // link() refuses an existing name, so a file that appeared meanwhile is never replaced.
  ok = ok && ::link(tmp.c_str(), name.c_str()) == 0;
  ::unlink(tmp.c_str());
  // The temporary name is removed on success too: by then link() has given the same contents their
  // final name.
  return ok;
}

}  // namespace

// Ties one outstanding command to whoever waits for it. It lives on the heap because the
// completion may come after the waiting function has returned.
struct Host::Ticket {
  // Points to a local variable of call(), or is null when nobody waits: after call() gave up, or
  // from the start in delete_picture().
  int* counter;
  int32_t result;
  DeliveryBuffer* buffer;
};

// ---- Input ---------------------------------------------------------------

std::optional<std::string> Input::token() {
  // Prompts end without a newline, so they are flushed here or the operator might not see them
  // before the program waits.
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF && std::isspace(c)) {
    if (c == '\n') mid_line_ = false;
  }
  // Past this point `c` belongs to the word, so a returned token has at least one character.
  // Callers rely on that when they look at its first character unchecked.
  if (c == EOF) return std::nullopt;
  std::string t;
  while (c != EOF && !std::isspace(c)) {
    t.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  // The character that ended the word is already consumed. After "5" and a newline this becomes
  // false; after "5 abc" it is true, and line() first throws away "abc".
  mid_line_ = c != '\n' && c != EOF;
  return t;
}

// Characters past `max` are read and dropped, so they do not turn up in the next answer. End of
// input before the first character gives nullopt, but a last line without a newline is still
// returned.
std::optional<std::string> Input::line(size_t max) {
  std::fflush(stdout);
  int c;
  if (mid_line_) {
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
    mid_line_ = false;
    if (c == EOF) return std::nullopt;
  }
  std::string t;
  c = std::getchar();
  if (c == EOF) return std::nullopt;
  while (c != EOF && c != '\n') {
    if (t.size() < max) t.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  if (!t.empty() && t.back() == '\r') t.pop_back();
  return t;
}

// Stops at the first character that is not a digit: "12abc" gives 12, while "abc" and null give 0.
// The result is held to the range of int, so "-9999999999" gives -2147483648 and callers can cast
// to 32 bits without wrapping.
long long parse_number(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are skipped once the value is past INT_MAX. The largest it can reach is
    // 2147483647 * 10 + 9 = 21474836479, far from overflowing, and the clamp below brings it back
    // to INT_MAX.
    if (v < 0x80000000LL) v = v * 10 + (*p - '0');
    ++p;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return v;
}

// Keeps the low 16 bits and reads them as signed: 40000 becomes -25536, which pick() turns down
// for being below 1. Null gives 0, which selects nothing either.
int menu_number(const char* text) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(parse_number(text)) & 0xFFFFu));
}

// ---- Loading -------------------------------------------------------------

Host::Host(Clock& clock) : clock_(&clock) { g_host = this; }

// Frees the tree without telling the module, so close_tree() has to come earlier if the objects
// are to be closed. The live sets are shared by all Hosts and are emptied here, so only one Host
// may be in use at a time.
Host::~Host() {
  discard(module_);
  module_ = nullptr;
  // Commands the module never completed leave their tickets (and a ticket's
  // delivery buffer) behind; nothing can complete them any more.
  for (const void* t : g_live_tickets) {
    auto* ticket = static_cast<Ticket*>(const_cast<void*>(t));
    // Taken out of its set before it is deleted, because the loop further down deletes whatever
    // the set still holds and would free this buffer twice.
    g_live_buffers.erase(ticket->buffer);
    delete ticket->buffer;
    delete ticket;
  }
  g_live_tickets.clear();
  for (const void* b : g_live_buffers) delete static_cast<DeliveryBuffer*>(const_cast<void*>(b));
  g_live_buffers.clear();
  // A Host constructed later has replaced the pointer with its own, which must stay.
  if (g_host == this) g_host = nullptr;
}

// Deletes a whole subtree, children first. The parent's list is not updated, so this suits only a
// node whose parent goes too or, like the module, that has none.
void Host::discard(Node* n) {
  if (!n) return;
  for (Node* c : n->children) discard(c);
  free_node(n);
}

// Looks in the current directory only and returns a full path. A path that does not fit 256 bytes
// with its terminator gives nullopt.
std::optional<std::string> Host::locate_module() {
  char cwd[256];
  if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
  // Names are matched without regard to case, as the station's own paths
  // are: the station places the module as "type0001.md3". The exact name
  // wins, else the first match in name order. The D4's module has a name of
  // its own and is taken when no other module is there.
  for (const char* wanted : {CAM_MODULE_FILE_NAME, CAM_MODULE_FILE_NAME_D4}) {
    std::vector<std::string> matches;
    if (DIR* d = ::opendir(cwd)) {
      while (dirent* e = ::readdir(d))
        if (::strcasecmp(e->d_name, wanted) == 0) matches.emplace_back(e->d_name);
      ::closedir(d);
    }
    // readdir() promises no order, so without the sort the choice between two spellings could
    // differ from one machine to the next.
    std::sort(matches.begin(), matches.end());
    auto exact = std::find(matches.begin(), matches.end(), std::string(wanted));
    if (exact != matches.end()) std::iter_swap(matches.begin(), exact);
    for (const std::string& name : matches) {
      const std::string path = std::string(cwd) + "/" + name;
      struct stat st{};
      if (path.size() >= 256) return std::nullopt;
      // stat() follows symbolic links, so a link to a regular file is accepted. A directory with a
      // matching name is passed over and the next match is tried.
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
  }
  return std::nullopt;
}

bool Host::load_module(const std::string& path) {
  // RTLD_NOW resolves the module's symbols at once, so a missing dependency fails here and not in
  // the middle of a later command. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    std::printf("\"%s\" cannot be opened.\n", path.c_str());
    return false;
  }
  void* sym = ::dlsym(library_, CAM_ENTRY_POINT_NAME);
  if (!sym) {
    std::printf("MAIDEntryPoint cannot be found.\n\n");
    ::dlclose(library_);
    library_ = nullptr;
    return false;
  }
  entry_ = reinterpret_cast<cam_entry_fn>(sym);
  return true;
}

// The entry point lies inside the library, so it is cleared as well; from then on call() and
// open_child() refuse to do anything.
void Host::unload_module() {
  if (library_) ::dlclose(library_);
  library_ = nullptr;
  entry_ = nullptr;
}

// The node is made live before the open command, so an event that arrives during opening finds it.
// If opening fails the node stays in module_ until free_module_node() or the destructor. Call it
// only while module_ is null, as the pointer is overwritten.
bool Host::open_module() {
  try {
    module_ = new Node();
  } catch (const std::bad_alloc&) {
    return false;
  }
  module_->id = 0;
  module_->record.client_ref = module_;
  g_live_nodes.insert(module_);
  return open_child(nullptr, module_, 0);
}

// close_tree() closes the module object but leaves its node, which is freed here. Clearing the
// pointer keeps the destructor from freeing it again.
void Host::free_module_node() {
  discard(module_);
  module_ = nullptr;
}

bool Host::alive(const Node* node) const { return node && g_live_nodes.count(node) != 0; }

// ---- Commands ------------------------------------------------------------

int32_t Host::call(Node* node, uint32_t cmd, uint32_t param, uint32_t dt, intptr_t data, bool sync,
                   void* buffer) {
  // An object a callback has detached is never handed to the module again.
  if (!entry_ || (node && !alive(node))) return CAM_ERR_FAILED;
  cam_object* rec = node ? &node->record : nullptr;
  // async_step() depends on this path: a step that itself waited for completion would enter the
  // loop below again without end.
  if (!sync) return entry_(rec, cmd, param, dt, data, nullptr, nullptr);
  int counter = 0;
  auto* ticket = new Ticket{&counter, 0, static_cast<DeliveryBuffer*>(buffer)};
  g_live_tickets.insert(ticket);
  const int32_t result = entry_(rec, cmd, param, dt, data, &Host::completion_proc, ticket);
  bool stepped = true;
  // The module advances when it is stepped, and completion_proc() raises the counter from inside a
  // step, or already inside the entry call above, in which case the loop does not run. It ends
  // early when a step fails or a callback detaches the node. A null node does not count as alive,
  // so nothing is waited for.
  while (counter < 1 && stepped && alive(node)) {
    stepped = async_step(node);
    if (counter < 1) clock_->sleep_ms(kPollPauseMs);
  }
  // Left waiting (the object went away, or a step failed): a late completion
  // must not reach this frame's counter.
  if (counter < 1 && g_live_tickets.count(ticket)) ticket->counter = nullptr;
  // This is what the entry point returned when the command was given, not the result the
  // completion reported.
  return result;
}

// Takes the ticket out of the live set and deletes it, so call() may not touch its ticket
// afterwards without asking the set.
void Host::completion_proc(cam_object*, uint32_t cmd, uint32_t param, uint32_t, intptr_t, void* ref,
                           int32_t result) {
  auto* t = static_cast<Ticket*>(ref);
  if (!g_live_tickets.count(t)) return;  // not a ticket of ours, or completed already
  g_live_tickets.erase(t);
  t->result = result;
  if (t->counter) *t->counter += 1;
  // The completed start ends the delivery, so the buffer goes with it, even when call() has long
  // stopped waiting.
  if (cmd == CAM_CMD_START && param == CAM_CAP_ACQUIRE) free_buffer(t->buffer);
  delete t;
}

// A null parent opens the module itself. The module receives the address of the child's record, so
// the child must stay where it is for as long as it is open. CAM_PENDING counts as a failure here.
bool Host::open_child(Node* parent, Node* child, uint32_t id) {
  if (!entry_) return false;
  return entry_(parent ? &parent->record : nullptr, CAM_CMD_OPEN, id, CAM_DT_OBJECT,
                reinterpret_cast<intptr_t>(&child->record), nullptr, nullptr) == CAM_OK;
}

// Tells only the module; the node stays live and in its parent's list until the caller removes it.
bool Host::close_object(Node* node) { return call(node, CAM_CMD_CLOSE, 0, CAM_DT_NULL, 0, false) == CAM_OK; }

bool Host::async_step(Node* node) {
  const int32_t r = call(node, CAM_CMD_ASYNC, 0, CAM_DT_NULL, 0, false);
  return r == CAM_OK || r == CAM_PENDING;
}

// `data` carries the address of a variable of the kind `dt` names. For enumerations and arrays the
// callers use this to learn the count and element size, and then fetch the elements with
// get_cap_array().
bool Host::get_cap(Node* node, uint32_t cap, uint32_t dt, intptr_t data) {
  return call(node, CAM_CMD_GET, cap, dt, data, true) == CAM_OK;
}

bool Host::set_cap(Node* node, uint32_t cap, uint32_t dt, intptr_t data) {
  return call(node, CAM_CMD_SET, cap, dt, data, true) == CAM_OK;
}

// The structure behind `data` must already point to memory for all the elements announced by
// get_cap().
bool Host::get_cap_array(Node* node, uint32_t cap, uint32_t dt, intptr_t data) {
  return call(node, CAM_CMD_GET_ARRAY, cap, dt, data, true) == CAM_OK;
}

// The children are not returned here. They arrive as add-child events while the call waits, and
// on_event() attaches them.
bool Host::enumerate_children(Node* node) {
  return call(node, CAM_CMD_ENUM_CHILDREN, 0, CAM_DT_NULL, 0, true) == CAM_OK;
}

// The description is printed before the command because it lies in the node's list, which an event
// during the command may replace.
bool Host::start_capability(Node* node, uint32_t cap) {
  const cam_capability* c = cap_info(node, cap);
  if (!c) return false;
  std::printf("[%s]\n", c->description);
  const int32_t r = call(node, CAM_CMD_START, cap, CAM_DT_NULL, 0, true);
  return r == CAM_OK || r == CAM_PENDING;
}

// Asks for the count, makes room, then asks for the list. If the module says the list changed in
// between, both steps start over, since the old count may no longer fit.
bool Host::read_capabilities(Node* node) {
  int32_t r = CAM_ERR_FAILED;
  for (int pass = 0; pass < kMaxRereads; ++pass) {
    uint32_t count = 0;
    r = call(node, CAM_CMD_CAP_COUNT, 0, CAM_DT_UNSIGNED_PTR, reinterpret_cast<intptr_t>(&count), true);
    if (!alive(node)) return false;
    if (r == CAM_OK) {
      node->caps.clear();
      if (count > kMaxCapabilities) return false;
      // Filled as a local list because a capabilities-changed event during the call may enter this
      // method again for the same node; a vector inside the node could then be replaced while the
      // module writes to it.
      std::vector<cam_capability> list;
      try {
        list.resize(count);
      } catch (const std::bad_alloc&) {
        return false;
      }
      r = call(node, CAM_CMD_CAP_LIST, count, CAM_DT_CAP_ARRAY, reinterpret_cast<intptr_t>(list.data()), true);
      if (!alive(node)) return false;
      if (r == CAM_ERR_CAPS_CHANGED) continue;
      // A description the module left unterminated is cut at its field.
      for (auto& c : list) c.description[sizeof c.description - 1] = '\0';
      if (r == CAM_OK || r == CAM_PENDING) node->caps = std::move(list);
      return r == CAM_OK || r == CAM_PENDING;
    }
    if (r != CAM_ERR_CAPS_CHANGED) break;
  }
  return r == CAM_PENDING;
}

// The pointer leads into the node's own list. It is good only until the next call into the module,
// because an event may read the list again or detach the node.
const cam_capability* Host::cap_info(Node* node, uint32_t cap) const {
  if (!alive(node)) return nullptr;
  for (const auto& c : node->caps)
    if (c.id == cap) return &c;
  return nullptr;
}

// A capability the node does not list, or a node no longer alive, allows nothing.
bool Host::cap_allows(Node* node, uint32_t cap, uint32_t op) const {
  const cam_capability* c = cap_info(node, cap);
  return c && (c->operations & op);
}

Node* Host::find_child(Node* node, uint32_t id) const {
  if (!node) return nullptr;
  for (Node* c : node->children)
    if (c->id == id) return c;
  return nullptr;
}

// Returns the child only if it is opened and still alive at the end. Reading its capabilities and
// installing callbacks both call the module, which may detach the child meanwhile, hence the
// repeated checks.
Node* Host::attach_child(Node* parent, uint32_t id) {
  Node* child = nullptr;
  try {
    // Room in the parent's list is made before the object is opened, so a shortage of memory shows
    // while there is nothing to close yet.
    parent->children.reserve(parent->children.size() + 1);
    child = new Node();
  } catch (const std::bad_alloc&) {
    std::printf("There is not enough memory\n");
    return nullptr;
  }
  child->id = id;
  child->parent = parent;
  child->record.client_ref = child;
  g_live_nodes.insert(child);
  if (!open_child(parent, child, id)) {
    std::printf("Failed in Opening an object.\n");
    g_live_nodes.erase(child);
    delete child;
    return nullptr;
  }
  parent->children.push_back(child);
  read_capabilities(child);
  if (alive(child)) install_callbacks(child);
  return alive(child) ? child : nullptr;
}

void Host::free_node(Node* n) {
  g_live_nodes.erase(n);
  delete n;
}

// Works from the leaves upward. Each successful inner call removes the first grandchild, so the
// loop ends; the first object that cannot be closed stops everything and stays attached with its
// ancestors.
bool Host::detach_child(Node* parent, uint32_t id) {
  Node* child = find_child(parent, id);
  if (!child) return false;
  while (!child->children.empty()) {
    if (!detach_child(child, child->children.front()->id)) return false;
  }
  if (!clear_callbacks(child) || !close_object(child)) return false;
  std::erase(parent->children, child);
  free_node(child);
  return true;
}

// Installs only what the object says can be set, so an object without these capabilities still
// succeeds. The question callback goes to the module object alone.
bool Host::install_callbacks(Node* node) {
  auto set_proc = [&](uint32_t cap, cam_generic_fn fn) {
    // The node is the reference the module hands back with each event, which is how event_proc()
    // finds its object. `cb` itself exists only for the length of this call.
    cam_callback cb{fn, node};
    return set_cap(node, cap, CAM_DT_CALLBACK_PTR, reinterpret_cast<intptr_t>(&cb));
  };
  if (cap_allows(node, CAM_CAP_PROGRESS_PROC, CAM_OP_SET) &&
      !set_proc(CAM_CAP_PROGRESS_PROC, reinterpret_cast<cam_generic_fn>(&Host::progress_proc)))
    return false;
  if (cap_allows(node, CAM_CAP_EVENT_PROC, CAM_OP_SET) &&
      !set_proc(CAM_CAP_EVENT_PROC, reinterpret_cast<cam_generic_fn>(&Host::event_proc)))
    return false;
  if (node->type() == CAM_OBJ_MODULE && cap_allows(node, CAM_CAP_USER_PROC, CAM_OP_SET) &&
      !set_proc(CAM_CAP_USER_PROC, reinterpret_cast<cam_generic_fn>(&Host::ui_request_proc)))
    return false;
  return true;
}

// Runs before an object is closed, so the module is told to drop its reference to the node before
// the node is deleted.
bool Host::clear_callbacks(Node* node) {
  for (uint32_t cap : {CAM_CAP_PROGRESS_PROC, CAM_CAP_EVENT_PROC}) {
    if (cap_allows(node, cap, CAM_OP_SET) && !set_cap(node, cap, CAM_DT_NULL, 0)) return false;
  }
  if (node->type() == CAM_OBJ_MODULE && cap_allows(node, CAM_CAP_USER_PROC, CAM_OP_SET) &&
      !set_cap(node, CAM_CAP_USER_PROC, CAM_DT_NULL, 0))
    return false;
  return true;
}

// Stops at the first object that will not close; those closed before it are already gone from the
// tree, and the rest stay. The module's own node is closed but not freed.
bool Host::close_tree() {
  if (!module_) return true;
  // Innermost first: a node's children are closed before the node.
  std::vector<Node*> order;
  // Each entry is a node and the index of its next child to visit. For a module with one source
  // holding items A and B, the order becomes A, B, source, module.
  std::vector<std::pair<Node*, size_t>> stack{{module_, 0}};
  while (!stack.empty()) {
    auto& [n, i] = stack.back();
    if (i < n->children.size()) {
      // The index is advanced before the push, because push_back() may move the stack and leave
      // `n` and `i` referring to freed memory.
      Node* c = n->children[i++];
      stack.push_back({c, 0});
    } else {
      order.push_back(n);
      stack.pop_back();
    }
  }
  for (Node* n : order) {
    // Closing an earlier object may have run callbacks that detached this one, so the address is
    // checked before it is followed.
    if (!alive(n)) continue;
    if (!clear_callbacks(n) || !close_object(n)) {
      std::printf("Module object can not be closed.\n\n");
      return false;
    }
    if (n != module_) {
      if (n->parent) std::erase(n->parent->children, n);
      free_node(n);
    }
  }
  return true;
}

// An empty list means the object has no children; nullopt means the list could not be read. The
// first request brings the count, the second fills a buffer of that size.
std::optional<std::vector<uint32_t>> Host::children_list(Node* node) {
  const cam_capability* c = cap_info(node, CAM_CAP_CHILDREN);
  if (!c || c->type != CAM_TYPE_ENUM || !(c->operations & CAM_OP_GET)) return std::nullopt;
  cam_enum e{};
  if (!get_cap(node, CAM_CAP_CHILDREN, CAM_DT_ENUM_PTR, reinterpret_cast<intptr_t>(&e))) return std::nullopt;
  if (e.bytes_per_element != 4 || uint64_t{e.count} * 4 > kMaxElementBytes) return std::nullopt;
  std::vector<uint32_t> ids(e.count);
  if (e.count == 0) return ids;
  e.data = ids.data();
  if (!get_cap_array(node, CAM_CAP_CHILDREN, CAM_DT_ENUM_PTR, reinterpret_cast<intptr_t>(&e))) return std::nullopt;
  return ids;
}

// ---- Callbacks -----------------------------------------------------------

void Host::event_proc(void* ref, uint32_t event, uintptr_t data) {
  if (!g_host || !g_live_nodes.count(ref)) return;  // a reference we never gave
  g_host->on_event(static_cast<Node*>(ref), event, data);
}

void Host::on_event(Node* node, uint32_t event, uintptr_t data) {
  const uint32_t type = node->type();
  const char* name = type_name(type);
  // Events carry a child id, capability id or preview id here, of which the low 32 bits are used.
  const uint32_t value = static_cast<uint32_t>(data);
  switch (event) {
    case CAM_EVENT_ADD_CHILD:
      if (type == CAM_OBJ_DATA) {
        std::printf("Event_AddChild to Data object is not supported.\n\n");
      } else if (!find_child(node, value)) {
        Node* child = attach_child(node, value);
        // `type` is the parent's type. Enumerating the new child brings further add-child events,
        // so the tree grows downward by recursion and stops below an item.
        if (child && type != CAM_OBJ_ITEM) enumerate_children(child);
      }
      break;
    case CAM_EVENT_REMOVE_CHILD:
      if (type == CAM_OBJ_DATA) std::printf("Event_RemoveChild to Data object is not supported.\n\n");
      else detach_child(node, value);
      break;
    case CAM_EVENT_WARMING_UP:
      std::printf("Event_WarmingUp to %s object is not supported.\n\n", name);
      break;
    case CAM_EVENT_WARMED_UP:
      std::printf("Event_WarmedUp to %s object is not supported.\n\n", name);
      break;
    case CAM_EVENT_CAPS_CHANGED:
      if (read_capabilities(node) && type == CAM_OBJ_DATA)
        std::printf("The value of Capability(CapID=0x%X) was changed.\n", value);
      break;
    case CAM_EVENT_ORPHANED_CHILDREN:
      if (type == CAM_OBJ_DATA) std::printf("Event_OrphanedChildren to Data object is not supported.\n\n");
      break;
    case CAM_EVENT_CAP_VALUE_CHANGED:
      std::printf("The value of Capability(CapID=0x%X) was changed.\n", value);
      break;
    case CAM_EVENT_ADD_PREVIEW:
      if (type == CAM_OBJ_SOURCE) {
        std::printf("\n\nReceived AddPreviewImage Event.\n PreviewID[0x%08X] was prerared.\n\n", value);
        break;
      }
      [[fallthrough]];
    default:
      std::printf("Detected unknown Event to the %s object.\n\n", name);
      break;
  }
}

void Host::progress_proc(uint32_t, uint32_t, void*, uint32_t done, uint32_t total) {
  if (!g_host) return;
  Host& h = *g_host;
  // The scale is drawn only if the last bar was finished, so a repeated report of zero does not
  // start a second one.
  if (total != 0 && done == 0) {
    if (h.new_bar) {
      h.new_bar = false;
      h.progress_pos_ = 0;
      std::printf("\n0       20        40        60        80        100");
      std::printf("\n---------+---------+---------+---------+---------+\n");
    }
  } else if (total != 0) {
    // Rounds up to a bar of 50 marks. With a total of 200, done = 1 gives (50 + 199) / 200 = 1
    // mark and done = 100 gives 25. Only marks beyond those already printed are added.
    const unsigned long pos =
        static_cast<unsigned long>((uint64_t{done} * 50 + total - 1) / total);
    for (unsigned long p = h.progress_pos_; p < pos; ++p) std::printf("]");
    if (pos > h.progress_pos_) h.progress_pos_ = pos;
    if (done == total) {
      std::printf("\n");
      h.new_bar = true;
    }
  } else if (done == 1) {
    // Without a total there is no bar, and progress_pos_ holds the time of the previous such
    // report instead. A "c" is printed when more than 500 ms have passed since then, or when the
    // clock reads earlier than before.
    const uint64_t now = h.clock_->now_ms();
    if (now < h.progress_pos_ || now > h.progress_pos_ + 500) std::printf("c");
    h.progress_pos_ = static_cast<unsigned long>(now);
  } else if (done == 0) {
    std::printf("o");
  }
  std::fflush(stdout);
}

// Shows the module's question and holds the module until the operator answers. A request of an
// unknown kind is answered at once with CAM_ANS_NONE.
uint32_t Host::ui_request_proc(void*, const cam_user_request* request) {
  if (!g_host || !request) return CAM_ANS_NONE;
  if (request->prompt) std::printf("\n%s\n", request->prompt);
  if (request->detail) std::printf("\n%s\n", request->detail);
  struct Key {
    char key;
    uint32_t answer;
  };
  const char* prompt = nullptr;
  std::vector<Key> keys;
  uint32_t leaving = CAM_ANS_NONE;  // the answer when nobody is there to give one
  switch (request->kind) {
    case CAM_REQ_OK:
      prompt = "\nPress 'O' key. ('O': OK)\n>";
      keys = {{'O', CAM_ANS_OK}};
      leaving = CAM_ANS_OK;
      break;
    case CAM_REQ_OK_CANCEL:
      prompt = "\nPress 'O' or 'C' key. ('O': OK   'C': Cancel)\n>";
      keys = {{'O', CAM_ANS_OK}, {'C', CAM_ANS_CANCEL}};
      leaving = CAM_ANS_CANCEL;
      break;
    case CAM_REQ_YES_NO:
      prompt = "\nPress 'Y' or 'N' key. ('Y': Yes   'N': No)\n>";
      keys = {{'Y', CAM_ANS_YES}, {'N', CAM_ANS_NO}};
      leaving = CAM_ANS_NO;
      break;
    case CAM_REQ_YES_NO_CANCEL:
      prompt = "\nPress 'Y' or 'N' or 'C' key. ('Y': Yes   'N': No   'C': Cancel)\n>";
      keys = {{'Y', CAM_ANS_YES}, {'N', CAM_ANS_NO}, {'C', CAM_ANS_CANCEL}};
      leaving = CAM_ANS_CANCEL;
      break;
    default:
      return CAM_ANS_NONE;
  }
  std::printf("%s", prompt);
  // Only the first letter counts, in either case, so "yes" answers Y. Other input is skipped
  // without repeating the prompt. At end of input the least committing answer offered is given,
  // since waiting on would never finish.
  for (;;) {
    auto t = g_host->input.token();
    if (!t) return leaving;
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>((*t)[0])));
    for (const Key& key : keys)
      if (key.key == k) return key.answer;
  }
}

// Takes one piece of a picture, checks it, appends it, and writes the file when the last one is
// in. Pieces are joined in the order they come. A refused piece resets the buffer, so the next one
// counts as a first piece again.
int32_t Host::data_proc(void* ref, const cam_data_info* info, const void* data) {
  auto* b = static_cast<DeliveryBuffer*>(ref);
  if (!g_host || !g_live_buffers.count(b) || !info) return CAM_ERR_FAILED;
  const bool file = info->kinds & CAM_DATA_FILE;
  // Files are measured in bytes, raw images in rows. An image of 2000 rows at 9000 bytes makes
  // 18000000 bytes in all, and a piece of 100 rows makes 900000. The widening comes before the
  // product, so it is not cut to 32 bits.
  const uint64_t total = file ? uint64_t{info->total_length} : uint64_t{info->full_height} * info->bytes_per_row;
  const uint64_t piece = file ? uint64_t{info->length} : uint64_t{info->rows} * info->bytes_per_row;
  if (!b->held && b->received == 0) {
    if (total > kMaxDeliveryBytes) {
      std::printf("There is not enough memory.\n\n");
      return CAM_ERR_MEMORY;
    }
    // The buffer grows with the pieces as they come, not to the size
    // announced: a module that announces 2 GiB and sends a few bytes costs a
    // few bytes.
    b->held = true;
    b->total = total;
  }
  // A piece that would run past the size announced at the first one, or
  // that carries no bytes to copy, ends the delivery; nothing is written.
  if (total != b->total || b->received + piece > b->total || (piece && !data)) {
    std::printf("The delivered data does not fit its announced size.\n");
    b->data.clear();
    b->held = false;
    b->received = 0;
    return CAM_ERR_FAILED;
  }
  if (piece) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    try {
      b->data.insert(b->data.end(), bytes, bytes + piece);
    } catch (const std::bad_alloc&) {
      std::printf("There is not enough memory.\n\n");
      b->data = {};
      b->held = false;
      b->received = 0;
      return CAM_ERR_MEMORY;
    }
  }
  // More is to come, so the piece is only counted. The last piece falls through to the writing
  // below without being added to `received`.
  if (b->received + piece < b->total) {
    b->received += piece;
    return CAM_OK;
  }
  const char* base = (info->kinds & CAM_DATA_IMAGE) ? "Image" : (info->kinds & CAM_DATA_THUMBNAIL) ? "Thumb" : "Unknown";
  std::string ext = ".raw";
  if (file) {
    switch (info->file_type) {
      case CAM_FILE_JPEG: ext = ".jpg"; break;
      case CAM_FILE_TIFF: ext = ".tif"; break;
      case CAM_FILE_NEF: ext = ".nef"; break;
      case CAM_FILE_NDF: ext = ".ndf"; break;
      default: ext = ".dat"; break;
    }
  }
  // Takes the first free number, as in Image001.jpg and then Image002.jpg. The width of three is a
  // minimum, so 1000 gives Image1000.jpg.
  std::string name;
  for (int n = 1;; ++n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%03d%s", base, n, ext.c_str());
    name = buf;
    if (!readable_file(name)) break;
  }
  if (!write_whole(name, b->data.data(), b->data.size())) return CAM_ERR_FILE;
  // The buffer returns to its empty state, so a further delivery during the same command starts
  // afresh and gets a file of its own.
  b->data.clear();
  b->data.shrink_to_fit();
  b->held = false;
  b->received = 0;
  if (info->remove_object && (info->kinds & CAM_DATA_IMAGE)) g_host->object_removed = true;
  return CAM_OK;
}

// Registers a buffer with the data callback, then starts the transfer; the pieces reach
// data_proc() while call() waits. True means the start was accepted or is pending, not that a file
// was written.
bool Host::acquire(Node* data_node, uint32_t item_id) {
  auto* b = new DeliveryBuffer();
  b->item = item_id;
  g_live_buffers.insert(b);
  if (!cap_allows(data_node, CAM_CAP_DATA_PROC, CAM_OP_SET)) {
    free_buffer(b);
    return false;
  }
  cam_callback cb{reinterpret_cast<cam_generic_fn>(&Host::data_proc), b};
  // No ticket exists yet, so a refusal here has to free the buffer on the spot.
  if (!set_cap(data_node, CAM_CAP_DATA_PROC, CAM_DT_CALLBACK_PTR, reinterpret_cast<intptr_t>(&cb))) {
    free_buffer(b);
    return false;
  }
  const cam_capability* c = cap_info(data_node, CAM_CAP_ACQUIRE);
  bool ok = false;
  if (c) {
    std::printf("[%s]\n", c->description);
    // From here the ticket owns the buffer, and completion_proc() may have freed it by the time
    // the call returns. It must not be touched below.
    const int32_t r = call(data_node, CAM_CMD_START, CAM_CAP_ACQUIRE, CAM_DT_NULL, 0, true, b);
    ok = r == CAM_OK || r == CAM_PENDING;
  } else {
    free_buffer(b);
  }
  // Withdraws the callback, whose reference may now name a freed buffer. The data object may
  // itself have been detached during the transfer.
  if (alive(data_node)) set_cap(data_node, CAM_CAP_DATA_PROC, CAM_DT_NULL, 0);
  return ok;
}

bool Host::delete_picture(Node* camera, Node* d, uint32_t item_id) {
  if (!alive(camera) || !cap_allows(d, CAM_CAP_DATA_PROC, CAM_OP_SET)) return false;
  auto* b = new DeliveryBuffer();
  b->item = item_id;
  g_live_buffers.insert(b);
  cam_callback cb{reinterpret_cast<cam_generic_fn>(&Host::data_proc), b};
  if (!set_cap(d, CAM_CAP_DATA_PROC, CAM_DT_CALLBACK_PTR, reinterpret_cast<intptr_t>(&cb))) {
    free_buffer(b);
    return false;
  }
  bool ok = false;
  if (cap_info(d, CAM_CAP_ACQUIRE) && entry_) {
    // The ticket carries the buffer, freed when the module completes the start.
    auto* ticket = new Ticket{nullptr, 0, b};
    g_live_tickets.insert(ticket);
    const int32_t r = entry_(&d->record, CAM_CMD_START, CAM_CAP_ACQUIRE, CAM_DT_NULL, 0, &Host::completion_proc, ticket);
    // Each link needs the one before it: start the transfer, step it once, abort it, then give the
    // camera the item id. Both objects are checked again along the way, because events during
    // these calls may detach them.
    ok = (r == CAM_OK || r == CAM_PENDING) && alive(d) && async_step(d) && alive(d) &&
         call(d, CAM_CMD_ABORT, 0, CAM_DT_NULL, 0, false) == CAM_OK && alive(camera) &&
         set_cap(camera, 0x8244, CAM_DT_UNSIGNED, item_id);
    if (ok) {
      const int32_t del = call(camera, CAM_CMD_START, 0x8243, CAM_DT_NULL, 0, false);
      ok = del == CAM_OK || del == CAM_PENDING;
    }
  }
  if (alive(d)) set_cap(d, CAM_CAP_DATA_PROC, CAM_DT_NULL, 0);
  return ok;
}

// ---- Editors -------------------------------------------------------------

std::string Host::ask(const char* prompt) {
  std::printf("%s", prompt);
  // At end of input the answer is "0", the value the exit prompts in this file ask for.
  auto t = input.token();
  return t ? *t : std::string("0");
}

// The type must match, because the editor passes the module the address of a variable of exactly
// that type to fill.
bool Host::editable(Node* n, uint32_t cap, uint32_t type) {
  const cam_capability* c = cap_info(n, cap);
  return c && c->type == type && (c->operations & CAM_OP_GET);
}

bool Host::describe(Node* n, uint32_t cap) {
  // Looked up afresh: the callbacks that ran while the value was read may
  // have read the list again (moving or dropping the entry) or detached the
  // object.
  const cam_capability* c = cap_info(n, cap);
  if (!c) return false;
  std::printf("[%s]\n", c->description);
  return true;
}

// Returns true because a read-only value has been shown as intended; false from an editor means
// that reading or setting failed.
bool Host::cannot_change() {
  ask("This value cannot be changed. Enter '0' to exit.\n>");
  return true;
}

// The new value comes from value_arg, not from the keyboard. A null or anything but 1 and 2 leaves
// the setting alone and still returns true.
bool Host::edit_boolean(Node* n, uint32_t cap) {
  uint8_t v = 0;
  if (!editable(n, cap, CAM_TYPE_BOOLEAN) || !get_cap(n, cap, CAM_DT_BOOLEAN_PTR, reinterpret_cast<intptr_t>(&v)))
    return false;
  if (!describe(n, cap)) return false;
  std::printf("1. On      2. Off\n");
  std::printf("Current Setting: %d\n", v ? 1 : 2);
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input '1' or '2'\n>");
  const long long a = parse_number(value_arg);
  if (a != 1 && a != 2) return true;
  return set_cap(n, cap, CAM_DT_BOOLEAN, a == 1 ? 1 : 0);
}

bool Host::edit_integer(Node* n, uint32_t cap) {
  int32_t v = 0;
  if (!editable(n, cap, CAM_TYPE_INTEGER) || !get_cap(n, cap, CAM_DT_INTEGER_PTR, reinterpret_cast<intptr_t>(&v)))
    return false;
  if (!describe(n, cap)) return false;
  std::printf("Current Value: %d\n", v);
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new value\n>");
  auto t = input.token();
  if (!t) return true;
  return set_cap(n, cap, CAM_DT_INTEGER, static_cast<int32_t>(parse_number(t->c_str())));
}

bool Host::edit_unsigned(Node* n, uint32_t cap) {
  uint32_t v = 0;
  if (!editable(n, cap, CAM_TYPE_UNSIGNED) || !get_cap(n, cap, CAM_DT_UNSIGNED_PTR, reinterpret_cast<intptr_t>(&v)))
    return false;
  if (!describe(n, cap)) return false;
  // The list of known values is empty for capabilities without one, and then nothing is printed.
  std::printf("%s", unsigned_value_list(cap, v).c_str());
  std::printf("Current Value: %d\n", static_cast<int>(v));
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new value\n>");
  if (!value_arg) return true;  // no value given: nothing to set
  // Going through uint32_t keeps a negative answer from filling the upper half of a 64-bit
  // argument: "-1" is sent as 0xFFFFFFFF.
  return set_cap(n, cap, CAM_DT_UNSIGNED, static_cast<intptr_t>(static_cast<uint32_t>(parse_number(value_arg))));
}

bool Host::edit_float(Node* n, uint32_t cap) {
  double v = 0;
  if (!editable(n, cap, CAM_TYPE_FLOAT) || !get_cap(n, cap, CAM_DT_FLOAT_PTR, reinterpret_cast<intptr_t>(&v)))
    return false;
  if (!describe(n, cap)) return false;
  std::printf("Current Value: %f\n", v);
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new value\n>");
  auto t = input.token();
  if (!t) return true;
  double nv = std::strtod(t->c_str(), nullptr);
  // A double is handed over by address, as the argument itself is an integer.
  return set_cap(n, cap, CAM_DT_FLOAT_PTR, reinterpret_cast<intptr_t>(&nv));
}

bool Host::edit_string(Node* n, uint32_t cap) {
  char s[256] = {};
  if (!editable(n, cap, CAM_TYPE_STRING) || !get_cap(n, cap, CAM_DT_STRING_PTR, reinterpret_cast<intptr_t>(s)))
    return false;
  // Ends the string at the last byte in case the module filled all 256 without a terminator.
  s[255] = '\0';
  if (!describe(n, cap)) return false;
  std::printf("Current String: %s\n", s);
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new string\n>");
  // A whole line is read, not a token, so that spaces in the new string survive. At most 255
  // characters are kept, which leaves the last byte of `out` as the terminator.
  auto line = input.line(255);
  if (!line) return true;
  char out[256] = {};
  std::memcpy(out, line->data(), std::min<size_t>(line->size(), 255));
  return set_cap(n, cap, CAM_DT_STRING_PTR, reinterpret_cast<intptr_t>(out));
}

bool Host::edit_size(Node* n, uint32_t cap) {
  cam_size v{};
  if (!editable(n, cap, CAM_TYPE_SIZE) || !get_cap(n, cap, CAM_DT_SIZE_PTR, reinterpret_cast<intptr_t>(&v)))
    return false;
  if (!describe(n, cap)) return false;
  std::printf("Current Size: Width = %d    Height = %d\n", static_cast<int>(v.width), static_cast<int>(v.height));
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input Width\n>");
  auto w = input.token();
  if (!w) return true;
  // Nothing is sent until both numbers are in, so input that ends after the width leaves the size
  // unchanged.
  std::printf("Input Height\n>");
  auto h = input.token();
  if (!h) return true;
  v.width = static_cast<uint32_t>(parse_number(w->c_str()));
  v.height = static_cast<uint32_t>(parse_number(h->c_str()));
  return set_cap(n, cap, CAM_DT_SIZE_PTR, reinterpret_cast<intptr_t>(&v));
}

// Edits a local copy and sends it once at the end, so cancelling at a late prompt also discards
// the fields already entered.
bool Host::edit_datetime(Node* n, uint32_t cap) {
  cam_datetime v{};
  if (!editable(n, cap, CAM_TYPE_DATETIME) || !get_cap(n, cap, CAM_DT_DATETIME_PTR, reinterpret_cast<intptr_t>(&v)))
    return false;
  if (!describe(n, cap)) return false;
  std::printf("Current DateTime: %d/%02d/%4d %d:%02d:%02d\n", v.month + 1, v.day, v.year, v.hour, v.minute, v.second);
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  struct Field {
    const char* prompt;
    uint16_t* field;
    long long low, high;
    int offset;  // the month is kept 0-based
  };
  const Field fields[] = {{"Input Month(1-12) or Cancel:'c'\n>", &v.month, 1, 12, -1},
                          {"Input Day(1-31) or Cancel:'c'\n>", &v.day, 1, 31, 0},
                          {"Input Year(4 digits) or Cancel:'c'\n>", &v.year, 1, 65535, 0},
                          {"Input Hour(0-23) or Cancel:'c'\n>", &v.hour, 0, 23, 0},
                          {"Input Minute(0-59) or Cancel:'c'\n>", &v.minute, 0, 59, 0},
                          {"Input Second(0-59) or Cancel:'c'\n>", &v.second, 0, 59, 0}};
  for (const Field& f : fields) {
    std::printf("%s", f.prompt);
    auto t = input.token();
    if (!t || (*t)[0] == 'c' || (*t)[0] == 'C') return true;  // cancelled: the clock stays as it is
    const long long a = parse_number(t->c_str());
    // An answer outside the limits keeps the field's present value and moves on. For the month,
    // "3" is stored as 2, while "13" changes nothing.
    if (a >= f.low && a <= f.high) *f.field = static_cast<uint16_t>(a + f.offset);
  }
  return set_cap(n, cap, CAM_DT_DATETIME_PTR, reinterpret_cast<intptr_t>(&v));
}

// A range with steps is set by step number, one with zero steps by the value itself.
bool Host::edit_range(Node* n, uint32_t cap) {
  cam_range r{};
  if (!editable(n, cap, CAM_TYPE_RANGE) || !get_cap(n, cap, CAM_DT_RANGE_PTR, reinterpret_cast<intptr_t>(&r)))
    return false;
  if (!describe(n, cap)) return false;
  // Two distinct ends and at least two steps are needed, or the divisions below would divide by
  // zero. From -5 to 5 in 11 steps, step 7 shows as -5 + 10 * 7 / 10 = 2.
  const bool stepped = r.steps > 1 && r.upper != r.lower;
  const double shown =
      stepped ? r.lower + (r.upper - r.lower) * r.current_step / (r.steps - 1) : (r.steps == 1 ? r.lower : r.current);
  std::printf("Current Value: %f  (Max: %f  Min: %f)\n", shown, r.upper, r.lower);
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new value.\n>");
  if (!value_arg) return true;
  const double v = std::strtod(value_arg, nullptr);
  if (r.steps > 0) {
    // With a single possible value there is nothing to choose, so nothing is sent.
    if (!stepped) return true;
    // The reverse of the formula above: entering 2 gives (2 + 5) * 10 / 10 = 7. A value between
    // two steps is cut down to the lower one. The test below is written with a negation so that
    // "nan" is turned away too.
    const double index = (v - r.lower) * (r.steps - 1) / (r.upper - r.lower);
    // A value off the range's ends names no step: nothing is set.
    if (!(index >= 0) || index >= r.steps) return true;
    r.current_step = static_cast<uint32_t>(index);
  } else {
    r.current = v;
  }
  return set_cap(n, cap, CAM_DT_RANGE_PTR, reinterpret_cast<intptr_t>(&r));
}

// Reads only the description of the list, then leaves the elements to the editor for their layout.
// An unknown layout returns false.
bool Host::edit_enum(Node* n, uint32_t cap) {
  cam_enum e{};
  if (!editable(n, cap, CAM_TYPE_ENUM) || !get_cap(n, cap, CAM_DT_ENUM_PTR, reinterpret_cast<intptr_t>(&e)))
    return false;
  e.data = nullptr;
  if (!describe(n, cap)) return false;
  switch (e.element_type) {
    case CAM_ENUM_UNSIGNED: return edit_enum_unsigned(n, cap, e);
    case CAM_ENUM_PACKED: return edit_enum_packed(n, cap, e);
    case CAM_ENUM_STRINGS: return edit_enum_strings(n, cap, e);
    default: return false;
  }
}

namespace {

// The answer an enumeration editor takes: 1..entries selects, anything else
// leaves the value as it is.
bool pick(Host& h, Node* n, uint32_t cap, cam_enum& e, uint32_t entries, const char* answer) {
  // A missing answer arrives as null, becomes 0 and so selects nothing.
  const int a = menu_number(answer);
  if (a < 1 || static_cast<uint32_t>(a) > entries) return true;
  // The menu counts from 1 and the module from 0: with three entries, "3" stores 2 and "4" is
  // turned down above. `e.data` still points to the caller's element buffer during the call.
  e.current = static_cast<uint32_t>(a - 1);
  return h.set_cap(n, cap, CAM_DT_ENUM_PTR, reinterpret_cast<intptr_t>(&e));
}

}  // namespace

bool Host::edit_enum_unsigned(Node* n, uint32_t cap, cam_enum& e) {
  if (e.bytes_per_element != 4) return false;
  if (e.count == 0) {
    ask("There is no element in this capability. Enter '0' to exit.\n>");
    return true;
  }
  if (e.count > kMaxEnumEntries) return false;
  std::vector<uint32_t> values(e.count);
  e.data = values.data();
  // Fetching the elements can run callbacks, so the object is checked once more before its values
  // are listed.
  if (!get_cap_array(n, cap, CAM_DT_ENUM_PTR, reinterpret_cast<intptr_t>(&e)) || !alive(n)) return false;
  for (uint32_t i = 0; i < e.count; ++i) std::printf("%2d. %s\n", static_cast<int>(i + 1), enum_value_text(cap, values[i]).c_str());
  std::printf("Current Setting: %d\n", static_cast<int>(e.current + 1));
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new value\n>");
  // The answer comes from the keyboard or from value_arg, depending on this flag.
  if (enum_unsigned_from_input) {
    auto t = input.token();
    return t ? pick(*this, n, cap, e, e.count, t->c_str()) : true;
  }
  return pick(*this, n, cap, e, e.count, value_arg);
}

// The elements are zero-terminated strings laid end to end, so `count` is a number of bytes and
// the entries must be found by walking through them.
bool Host::edit_enum_packed(Node* n, uint32_t cap, cam_enum& e) {
  if (e.bytes_per_element != 1) return false;
  if (e.count == 0) {
    ask("There is no element in this capability. Enter '0' to exit.\n>");
    return true;
  }
  if (e.count > uint64_t{kMaxEnumEntries} * 256) return false;
  std::vector<char> bytes(e.count + 1, '\0');  // one more: the last string always ends
  e.data = bytes.data();
  if (!get_cap_array(n, cap, CAM_DT_ENUM_PTR, reinterpret_cast<intptr_t>(&e)) || !alive(n)) return false;
  std::vector<const char*> listed;
  // Each step skips a string and its terminator. "Low" and "High" take 9 bytes: the offsets are 0
  // and 4, and the next, 9, ends the loop. Two terminators in a row make an empty entry, which
  // still takes a number in the menu.
  for (size_t at = 0; at < e.count; at += std::strlen(bytes.data() + at) + 1) {
    if (listed.size() == kMaxEnumEntries) return false;
    listed.push_back(bytes.data() + at);
  }
  const auto strings = static_cast<uint32_t>(listed.size());
  for (uint32_t i = 0; i < strings; ++i) std::printf("%2d. %s\n", static_cast<int>(i + 1), listed[i]);
  std::printf("Current Setting: %d\n", static_cast<int>(e.current + 1));
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new value\n>");
  // `count` is the list's byte length, but `current` counts strings: an
  // answer past the last string would hand the module an index past its
  // list, so it is bounded by the strings listed above.
  return pick(*this, n, cap, e, strings, value_arg);
}

// Here each string has a fixed slot of 256 bytes, so entry i starts at i * 256 and `count` is the
// number of strings.
bool Host::edit_enum_strings(Node* n, uint32_t cap, cam_enum& e) {
  if (e.bytes_per_element != 256) return false;
  if (e.count == 0) {
    ask("There is no element in this capability. Enter '0' to exit.\n>");
    return true;
  }
  if (e.count > kMaxEnumEntries) return false;
  std::vector<char> bytes(size_t{e.count} * 256, '\0');
  e.data = bytes.data();
  if (!get_cap_array(n, cap, CAM_DT_ENUM_PTR, reinterpret_cast<intptr_t>(&e)) || !alive(n)) return false;
  for (uint32_t i = 0; i < e.count; ++i) {
    char* s = bytes.data() + size_t{i} * 256;
    // Ends the slot by force, or a full one would be printed on into the next.
    s[255] = '\0';
    std::printf("%2d. %s\n", static_cast<int>(i + 1), s);
  }
  std::printf("Current Setting: %2d\n", static_cast<int>(e.current + 1));
  if (!cap_allows(n, cap, CAM_OP_SET)) return cannot_change();
  std::printf("Input new value\n>");
  auto t = input.token();
  return t ? pick(*this, n, cap, e, e.count, t->c_str()) : true;
}

// On success the caller owns `out.data` and must release it with std::free(). On failure `out` is
// left empty and there is nothing to release.
bool Host::fetch_array(Node* n, uint32_t cap, cam_array& out) {
  out = cam_array{};
  const cam_capability* c = cap_info(n, cap);
  if (!c || c->type != CAM_TYPE_ARRAY || !(c->operations & CAM_OP_GET) || !(c->operations & CAM_OP_GET_ARRAY))
    return false;
  cam_array a{};
  if (!get_cap(n, cap, CAM_DT_ARRAY_PTR, reinterpret_cast<intptr_t>(&a))) return false;
  const uint64_t bytes = uint64_t{a.count} * a.bytes_per_element;
  if (bytes > kMaxElementBytes) return false;
  // At least one byte is asked for, so an array without elements is not mistaken for a failed
  // allocation. The memory is zeroed, so elements the module does not fill read as 0.
  a.data = std::calloc(bytes ? bytes : 1, 1);
  if (!a.data) return false;
  // describe() also fails when the object or the capability vanished during the fetch, and the
  // elements are dropped in that case.
  if (!get_cap_array(n, cap, CAM_DT_ARRAY_PTR, reinterpret_cast<intptr_t>(&a)) || !describe(n, cap)) {
    std::free(a.data);
    return false;
  }
  out = a;
  return true;
}

// ---- Value texts ---------------------------------------------------------

std::string enum_value_text(uint32_t cap, uint32_t v) {
  char b[96];
  auto fmt = [&](const char* f, unsigned x) {
    std::snprintf(b, sizeof b, f, x);
    return std::string(b);
  };
  // The value is an index into the names; past their end the number itself is shown. For 0x8111, 2
  // gives "Speed" and 7 gives "ExposureMode 7".
  auto pick_text = [&](std::initializer_list<const char*> names, const char* other) {
    if (v < names.size()) return std::string(names.begin()[v]);
    return fmt(other, v);
  };
  switch (cap) {
    case 53:
      return pick_text({"Normal", "Rear-sync", "Slow-sync", "Red Eye Reduction", "Slow-sync Red Eye Reduction",
                        "SlowRear-sync"},
                       "FlashMode %u");
    case 0x8111: return pick_text({"Program", "Aperture", "Speed", "Manual"}, "ExposureMode %u");
    case 0x8116: return pick_text({"Matrix", "CenterWeighted", "Spot"}, "MeteringMode %u");
    case 0x8120: return pick_text({"MF", "AFs", "AFc"}, "FocusMode %u");
    case 0x8122: return fmt("FocusPreferredArea :%u", v);
    case 0x814E: return fmt("0x%08x", v);
    case 0x815E:
      return pick_text({"-9 deg", "-6 deg", "-3 deg", " 0 deg", "+3 deg", "+6 deg", "+9 deg"}, "ColorAdjustment %u");
    case 0x818C: return fmt("%u", v);
    case 0x822E:
      // The five names cover 0 to 4, so the empty fallback text is not reached.
      if (v <= 4) return pick_text({"Undefined", "Standard", "Neutral", "Vivid", "Monochrome"}, "");
      // The two higher groups are shown by their position within the group: 103 ends in 3, and 205
      // below ends in 5.
      if (v >= 101 && v <= 104) return fmt("Option Picture Contol %u", v - 100);
      if (v >= 201 && v <= 209) {
        std::snprintf(b, sizeof b, "Custom Picture Contol %d", static_cast<int>(v) - 200);
        return b;
      }
      return fmt("Picture Control %u", v);
    case 0x823F:
      return pick_text({"Full", "25%", "33%", "50%", "66%", "100%", "200%"}, "LiveViewImageZoomRate %u");
    default: return "Undefined String";
  }
}

// Returns the lines edit_unsigned() prints above the current value. Where the capability is a set
// of flags, only those set in `value` are named; otherwise all choices are listed with the numbers
// to enter.
std::string unsigned_value_list(uint32_t cap, uint32_t value) {
  std::string out;
  char b[96];
  auto numbered = [&](std::initializer_list<const char*> names, int first) {
    int i = first;
    for (const char* n : names) {
      std::snprintf(b, sizeof b, "%d : %s\n", i++, n);
      out += b;
    }
  };
  // Flags are named in the order listed. For capability 12, a value of 0x5 gives "Image, Video, ",
  // and 0 gives just the line end.
  auto bits = [&](std::initializer_list<std::pair<uint32_t, const char*>> names) {
    for (auto& [bit, n] : names)
      if (value & bit) out += n;
    out += "\n";
  };
  switch (cap) {
    case 12: bits({{0x1, "Image, "}, {0x2, "Sound, "}, {0x4, "Video, "}, {0x8, "Thumbnail, "}, {0x10, "File "}}); break;
    case 54: numbered({"Scanner", "Camera"}, 1); break;
    case 0x8116: numbered({"Matrix", "CenterWeighted", "Spot"}, 0); break;
    case 0x8120: numbered({"MF", "AF-S", "AF-C"}, 0); break;
    case 0x81B5: numbered({"Single", "Raw + Jpeg"}, 0); break;
    case 0x81D7:
      out += "32 : D3\n33 : D300\n";
      break;
    case 0x823C: numbered({"Hand-held", "Tripod"}, 0); break;
    case 0x823E: numbered({"OFF", "ON"}, 0); break;
    case 0x824D:
      numbered({"Sodium-vapor lamps", "Warm-white fluorescent", "White fluorescent", "Cool-white fluorescent",
                "Day white fluorescent", "Daylight fluorescent", "High temp. mercury-vapor"},
               0);
      break;
    case 0x825E:
      bits({{0x400, "ApertureRing, "}, {0x200, "TTL, "}, {0x100, "Battery, "}, {0x80, "Mirrorup, "}, {0x40, "Bulb, "},
            {0x20, "FEE, "}, {0x10, "Button, "}, {0x4, "Sequence, "}, {0x1, "CF, "}});
      break;
    default: break;
  }
  return out;
}

}  // namespace orvexa::camtools
