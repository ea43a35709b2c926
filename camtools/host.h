#pragma once
// The module host the two camera tools share: loading the module, the tree
// of opened objects, synchronous commands, the capability lists, the
// callbacks the module calls and the editors that read and change a
// capability with console prompts.
//
// Everything the module hands back is outside input: counts, sizes and
// references are checked before they are used, and an object or buffer the
// host no longer knows is never touched. All text goes to standard output;
// answers are read from standard input a whitespace-delimited token at a
// time. When standard input has ended, every prompt is answered the way an
// operator leaves it (a menu's 0, "Cancel", "No", "OK" for a plain notice),
// so a tool started with nobody to answer always ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camtools/clock.h"
#include "camtools/module_abi.h"

namespace orvexa::camtools {

struct Node {
  cam_object record{};
  uint32_t id = 0x8000;
  Node* parent = nullptr;
  std::vector<Node*> children;
  std::vector<cam_capability> caps;
  uint32_t type() const { return record.type; }
};

// Standard input, one token at a time.
class Input {
 public:
  // The next token; nothing once input has ended.
  std::optional<std::string> token();
  // Drops what is left of the current line, then reads a whole line of at
  // most `max` characters; nothing once input has ended.
  std::optional<std::string> line(size_t max);

 private:
  bool mid_line_ = false;
};

// A decimal answer as the tools take it: leading blanks, an optional sign,
// digits (beyond 32 bits the value saturates); text that is no number is 0.
long long parse_number(const char* text);
// A menu or index answer: the number truncated to 16 bits.
int menu_number(const char* text);

class Host {
 public:
  // The clock paces the waits for the module and times the progress display.
  explicit Host(Clock& clock = real_clock());
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The module path in the current folder; nothing when the folder leaves
  // no room in 256 characters or no such file exists.
  static std::optional<std::string> locate_module();
  bool load_module(const std::string& path);
  // A module linked into the program itself (the fuzz target's), in place
  // of one loaded from a file.
  void use_entry_point(cam_entry_fn entry) { entry_ = entry; }
  void unload_module();

  // The module node: opened with ID 0 under no parent.
  Node* module() { return module_; }
  bool open_module();
  void free_module_node();

  bool open_child(Node* parent, Node* child, uint32_t id);
  bool close_object(Node* node);
  bool async_step(Node* node);
  bool get_cap(Node* node, uint32_t cap, uint32_t data_type, intptr_t data);
  bool set_cap(Node* node, uint32_t cap, uint32_t data_type, intptr_t data);
  bool get_cap_array(Node* node, uint32_t cap, uint32_t data_type, intptr_t data);
  bool enumerate_children(Node* node);
  bool start_capability(Node* node, uint32_t cap);
  bool read_capabilities(Node* node);
  const cam_capability* cap_info(Node* node, uint32_t cap) const;
  bool cap_allows(Node* node, uint32_t cap, uint32_t op) const;
  Node* find_child(Node* node, uint32_t id) const;
  Node* attach_child(Node* parent, uint32_t id);
  bool detach_child(Node* parent, uint32_t id);
  bool install_callbacks(Node* node);
  bool clear_callbacks(Node* node);
  // camctl's end: every object closed innermost first, then the module.
  bool close_tree();
  // Whether `node` is still part of the tree (callbacks may detach nodes
  // while a menu holds them).
  bool alive(const Node* node) const;

  // The unsigned IDs of capability 7 (an enumeration of 4-byte elements);
  // nothing when the capability is missing, of another kind, or unreadable.
  std::optional<std::vector<uint32_t>> children_list(Node* node);

  // Editors: false is a failure the menu reports.
  bool edit_boolean(Node* n, uint32_t cap);
  bool edit_integer(Node* n, uint32_t cap);
  bool edit_unsigned(Node* n, uint32_t cap);
  bool edit_float(Node* n, uint32_t cap);
  bool edit_string(Node* n, uint32_t cap);
  bool edit_size(Node* n, uint32_t cap);
  bool edit_datetime(Node* n, uint32_t cap);
  bool edit_range(Node* n, uint32_t cap);
  bool edit_enum(Node* n, uint32_t cap);
  // The array's record and data; the caller frees `out.data` with std::free.
  bool fetch_array(Node* n, uint32_t cap, cam_array& out);

  // Acquire on a data object: its data arrives through the data callback
  // and is written to a file in the current folder.
  bool acquire(Node* data_node, uint32_t item_id);
  // The camera deletes a picture by a transfer started and aborted at once,
  // then the delete action (0x8243) on the item named by 0x8244.
  bool delete_picture(Node* camera, Node* image_node, uint32_t item_id);

  // Prints a prompt and reads one token; end of input reads as "0".
  std::string ask(const char* prompt);

  // The value argument the editors take (camset's third, camctl's only).
  const char* value_arg = nullptr;
  // camctl takes the unsigned-element enumeration index from standard input.
  bool enum_unsigned_from_input = false;
  bool object_removed = false;
  bool new_bar = true;

  Input input;

 private:
  struct Ticket;
  int32_t call(Node* node, uint32_t cmd, uint32_t param, uint32_t dt, intptr_t data, bool sync,
               void* buffer = nullptr);
  bool editable(Node* n, uint32_t cap, uint32_t type);
  // Prints the capability's description; false when it is no longer offered.
  bool describe(Node* n, uint32_t cap);
  bool cannot_change();
  bool edit_enum_unsigned(Node* n, uint32_t cap, cam_enum& e);
  bool edit_enum_packed(Node* n, uint32_t cap, cam_enum& e);
  bool edit_enum_strings(Node* n, uint32_t cap, cam_enum& e);
  void free_node(Node* n);
  // Frees the nodes still held, without calling the module.
  void discard(Node* n);

  // Callbacks the module calls, found again through the process-wide host.
  static void completion_proc(cam_object*, uint32_t cmd, uint32_t param, uint32_t, intptr_t, void* ref,
                              int32_t result);
  static void event_proc(void* ref, uint32_t event, uintptr_t data);
  static void progress_proc(uint32_t cmd, uint32_t param, void* ref, uint32_t done, uint32_t total);
  static uint32_t ui_request_proc(void* ref, const cam_user_request* request);
  static int32_t data_proc(void* ref, const cam_data_info* info, const void* data);
  void on_event(Node* node, uint32_t event, uintptr_t data);

  void* library_ = nullptr;
  Clock* clock_;
  cam_entry_fn entry_ = nullptr;
  Node* module_ = nullptr;
  unsigned long progress_pos_ = 0;
};

// The value texts of enumeration elements, by capability.
std::string enum_value_text(uint32_t cap, uint32_t value);
// The list an unsigned capability's editor prints before its value (the
// bit lists name the bits set in `value`).
std::string unsigned_value_list(uint32_t cap, uint32_t value);

}  // namespace orvexa::camtools
