/*
 * Drives a camera from the console through a Host, which loads a camera module and presents it as
 * a tree of nodes: module, camera, item, data object. Both tools go through start() and
 * select_camera(), then attach the camera node before touching its capabilities. The menu tool,
 * Camset, takes its main and setting answers from command-line arguments and its deeper answers
 * from standard input. It keeps ids rather than node pointers and looks the node up again before
 * use, since an operation may remove it. The second tool does a single edit of capability 0x8117
 * and then tears everything down in order.
 */
#include "camtools/tools.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camtools/host.h"

namespace orvexa::camtools {

namespace {

// Used in two ways: failed() passes it to Host::ask, while the camera loop in run() prints it and
// reads the token itself, so that it can notice the end of input.
constexpr const char* kErrorPrompt = "An Error occured. Enter '0' to exit.\n>";

// The start sequence both tools share; false after its message was printed.
// Each message is one line; the three whose own text ends in a line break
// ("not found", "loading", "can't be opened") are followed by one more, as
// the tools have always printed them.
bool start(Host& h) {
  // The steps build on each other: the path is needed to load the module, the loaded module to
  // open its object, and the opened object for the capability and callback steps. The first
  // failure ends the sequence, so a caller that gets true can use h.module().
  auto path = Host::locate_module();
  if (!path) {
    std::printf("\"Type0001 Module\" is not found.\n\n");
    return false;
  }
  if (!h.load_module(*path)) {
    std::printf("Failed in loading \"Type0001 Module\".\n\n");
    return false;
  }
  if (!h.open_module()) {
    // open_module() can fail in two ways, told apart by what it leaves behind: no module node at
    // all is reported as lack of memory, a node that exists but did not open as an open failure.
    if (!h.module()) std::printf("There is not enough memory.\n");
    else std::printf("Module object can't be opened.\n\n");
    return false;
  }
  Node* m = h.module();
  if (!h.read_capabilities(m)) {
    std::printf("Failed in enumeration of capabilities.\n");
    return false;
  }
  if (!h.install_callbacks(m)) {
    std::printf("Failed in setting a call back function.\n");
    return false;
  }
  // The mode is set only where the module offers it for setting. A module without that operation
  // skips the call through the short circuit and still starts; only a refused set is a failure.
  if (h.cap_allows(m, CAM_CAP_MODULE_MODE, CAM_OP_SET) && !h.set_cap(m, CAM_CAP_MODULE_MODE, CAM_DT_UNSIGNED, 1)) {
    std::printf("Failed in setting kNkMAIDCapability_ModuleMode.\n");
    return false;
  }
  return true;
}

// Prints the prompt without reading an answer. A count of 1 gives "Select (1, 0)" and a count of 3
// gives "Select (1-3, 0)". Callers deal with an empty list first, so the count is at least 1.
void select_prompt(size_t count) {
  if (count == 1) std::printf("0. Exit\nSelect (1, 0)\n>");
  else std::printf("0. Exit\nSelect (1-%d, 0)\n>", static_cast<int>(count));
}

// The camera: the first source the module lists. False on a failure;
// `id` stays 0 when there is no camera.
bool select_camera(Host& h, uint32_t& id) {
  id = 0;
  const cam_capability* c = h.cap_info(h.module(), CAM_CAP_CHILDREN);
  // The list is read only when the module has the children capability and it is an enumeration;
  // anything else counts as a failure, not as "no camera".
  if (!c || c->type != CAM_TYPE_ENUM) return false;
  auto ids = h.children_list(h.module());
  if (!ids) return false;
  if (ids->empty()) {
    // The answer is only waited for, not used. Returning true with id still 0 lets run() end
    // quietly instead of showing the error prompt.
    h.ask("There is no Source object.\n0. Exit\n>");
    return true;
  }
  for (size_t i = 0; i < ids->size(); ++i) std::printf("%d. ID = %d\n", static_cast<int>(i + 1), static_cast<int>((*ids)[i]));
  select_prompt(ids->size());
  // No answer is read after the prompt, so standard input is left untouched for the menus that
  // follow.
  id = ids->front();
  return true;
}

// Looks for an already attached child before attaching one, so asking twice for the same id gives
// the same node instead of a second attach. Null means that the parent is gone or that the attach
// failed.
Node* find_or_attach(Host& h, Node* parent, uint32_t id) {
  if (!h.alive(parent)) return nullptr;
  if (Node* n = h.find_child(parent, id)) return n;
  return h.attach_child(parent, id);
}

// Says which Host editor handles a capability. The value start stands apart: it runs the
// capability as an action instead of editing a value.
enum class Edit { boolean, integer, unsigned_, floating, string, size, datetime, range, enumeration, start };

// Maps an Edit value to the matching Host call. The alive check comes first because callers pass
// the result of a fresh cam() lookup; a camera that has gone away gives false, which ends up at
// the error prompt.
bool run_edit(Host& h, Node* n, Edit e, uint32_t cap) {
  if (!h.alive(n)) return false;
  switch (e) {
    case Edit::boolean: return h.edit_boolean(n, cap);
    case Edit::integer: return h.edit_integer(n, cap);
    case Edit::unsigned_: return h.edit_unsigned(n, cap);
    case Edit::floating: return h.edit_float(n, cap);
    case Edit::string: return h.edit_string(n, cap);
    case Edit::size: return h.edit_size(n, cap);
    case Edit::datetime: return h.edit_datetime(n, cap);
    case Edit::range: return h.edit_range(n, cap);
    case Edit::enumeration: return h.edit_enum(n, cap);
    case Edit::start: return h.start_capability(n, cap);
  }
  return false;
}

// One row of a setting menu: the number typed, the capability it acts on and the editor to use.
// For example {5, 49, Edit::integer} makes answer 5 call edit_integer on capability 49.
struct Entry {
  int answer;
  uint32_t cap;
  Edit edit;
};

// State of one menu session. The first argument answers the main menu, the second a setting menu,
// and the third is handed to the Host as value_arg.
struct Camset {
  Host h;
  std::string marg[3];
  bool has[3] = {false, false, false};
  // Id of the chosen source, with 0 meaning none. The id is kept instead of a Node pointer so that
  // cam() can report a vanished camera as a missing node.
  uint32_t camera = 0;

  Node* cam() { return h.find_child(h.module(), camera); }

  // The pointer refers to the string's own buffer, so it is good only until that marg entry is
  // changed. A missing argument gives null, which differs from an empty one.
  const char* arg(int i) const { return has[i] ? marg[i].c_str() : nullptr; }
  // Gives printf a real string for a missing argument, since a null pointer for %s is undefined
  // behaviour.
  const char* arg_text(int i) const { return has[i] ? marg[i].c_str() : "(null)"; }
  // A menu answer from an argument: read once, then "0".
  int consume(int i) {
    // The number must be taken before marg[i] is overwritten, because arg(i) points into that same
    // string. Setting has[i] makes later reads and printouts see "0" even when the argument was
    // never given.
    const int a = menu_number(arg(i));
    marg[i] = "0";
    has[i] = true;
    return a;
  }
  // The prompt is empty because callers have already printed their menu text.
  int answer_from_input() { return menu_number(h.ask("").c_str()); }

  // Shows the error prompt and waits for one answer, which is dropped; the calling menu then
  // carries on with its loop.
  void failed() { h.ask(kErrorPrompt); }

  // A setting menu: header, lines, its entries, answers from the second
  // argument (or from standard input for the custom menu).
  void setting_menu(const char* header, std::initializer_list<const char*> lines, const std::vector<Entry>& entries,
                    bool from_input, bool shooting) {
    if (shooting) std::printf("marg2 is %s", arg_text(1));
    // Runs until an answer matches nothing. With arguments that normally means two rounds: "5" in
    // the second argument runs entry 5, then the menu is printed again, consume() yields the "0"
    // left behind, and since no table has an entry 0 the menu closes. With from_input the rounds
    // go on for as long as the user picks valid entries.
    for (;;) {
      std::printf("%s", header);
      for (const char* l : lines) std::printf("%s", l);
      std::printf(" 0. Exit\n>");
      int a;
      if (from_input) {
        a = answer_from_input();
      } else {
        if (shooting) std::printf("marg2 = %s", arg_text(1));
        a = consume(1);
      }
      bool ok = false;
      bool known = false;
      // In the shooting menu the interactive entries are tried first, and the table is searched
      // only when special() declines. The two sets of numbers do not overlap, so an answer has one
      // handler.
      if (!shooting || !special(a, known, ok)) {
        for (const Entry& e : entries)
          if (e.answer == a) {
            known = true;
            ok = run_edit(h, cam(), e.edit, e.cap);
          }
      }
      // An unknown answer, 0 included, is the way out and not an error. The error prompt is kept
      // for a known entry whose action returned false.
      if (!known) return;
      if (!ok) failed();
    }
  }

  // The shooting menu's interactive entries; true when `a` is one of them.
  bool special(int a, bool& known, bool& ok) {
    // known and ok are written only on a match. For other numbers they keep the caller's false
    // values, so the table search that follows starts clean.
    switch (a) {
      case 16: known = true; ok = preset_range(); return true;
      case 17: known = true; ok = preset_data(); return true;
      case 19: known = true; ok = picture_control_data(); return true;
      case 20: known = true; ok = picture_control_info(); return true;
      case 21: known = true; ok = delete_custom_picture_control(); return true;
      case 26: known = true; ok = live_view_image(); return true;
      default: return false;
    }
  }

  bool preset_range() {
    const int p = preset_number();
    if (p < 1 || p > 5) return true;
    // The five presets use consecutive capability ids, so preset 1 edits 0x824F and preset 3 edits
    // 0x8251. Answers outside 1 to 5 return true before this point and therefore show no error
    // prompt.
    return h.edit_range(cam(), 0x824F + static_cast<uint32_t>(p - 1));
  }

  int preset_number() {
    std::printf("\nSelect Preset Number(1-5, 0)\n");
    std::printf(" 1. d-0\n 2. d-1\n 3. d-2\n 4. d-3\n 5. d-4\n");
    return menu_number(h.ask(" 0. Exit\n>").c_str());
  }

  bool preset_data() {
    // The assignment sits in the left operand, so the second test already sees the new answer.
    // Only 0 to 5 gets past the loop, and 0 then leaves without touching the camera.
    int p;
    while ((p = preset_number()) < 0 || p > 5) std::printf("Invalid Preset Number.\n");
    if (p == 0) return true;
    const long long gain = parse_number(h.ask("\nSet preset gain value by decimal, or Exit(0).\n>").c_str());
    if (gain == 0) return true;
    Node* c = cam();
    const cam_capability* cap = h.cap_info(c, 0x81AD);
    // The capability is checked before the file is opened: it must exist, be a data block and
    // allow setting.
    if (!cap || cap->type != CAM_TYPE_DATA_BLOCK || !(cap->operations & CAM_OP_SET)) return false;
    FILE* f = std::fopen("PresetData.jpg", "rb");
    if (!f) {
      std::printf("\nfile open error.\n");
      return false;
    }
    // The buffer is larger than the 13312 bytes accepted, so an oversized file is noticed instead
    // of being cut to fit. Reading goes in steps of 100 bytes, which fill 14000 exactly after 140
    // full reads.
    std::vector<unsigned char> buffer(14000);
    size_t size = 0;
    bool too_big = false;
    for (;;) {
      // No room is left for another full step, so one more byte is tried: if there is one, the
      // file is longer than the buffer. A file that ends earlier leaves the loop through the short
      // read below.
      if (size + 100 > buffer.size()) {
        too_big = std::fgetc(f) != EOF;
        break;
      }
      const size_t got = std::fread(buffer.data() + size, 1, 100, f);
      size += got;
      if (got < 100) break;
    }
    // The error state has to be taken before fclose, after which the stream may no longer be used.
    // It is needed because a short read can mean either end of file or a failure.
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (too_big || size > 13312) {
      std::printf("\nThe size of \"PresetData.jpg\" is over 13312 byte.\n");
      return false;
    }
    if (read_error) {
      std::printf("\nfile read error.\n");
      return false;
    }
    // The record counts presets from 0, so answer 1 is stored as 0. It holds a pointer to buffer
    // and the block holds a pointer to the record; all three are locals that must outlive the
    // set_cap call.
    cam_preset_data record{static_cast<uint32_t>(p - 1), static_cast<uint32_t>(gain), static_cast<uint32_t>(size), 0,
                           buffer.data()};
    cam_data_block block{sizeof record, 0, &record};
    return h.set_cap(c, 0x81AD, CAM_DT_DATA_BLOCK_PTR, reinterpret_cast<intptr_t>(&block));
  }

  // The camera's picture-control number from the list: 0 to leave, -1 for an
  // answer the list does not have.
  int picture_control_number() {
    std::printf("\nSelect Picture Control(1-17, 0)\n");
    std::printf(" 1. Standard                    2. Neutral\n");
    std::printf(" 3. Vivid                       4. Monochrome\n");
    std::printf(" 5. Option Picture Contol 1     6. Option Picture Contol 2 \n");
    std::printf(" 7. Option Picture Contol 3     8. Option Picture Contol 4 \n");
    std::printf(" 9. Custom Picture Contol 1    10. Custom Picture Contol 2 \n");
    std::printf("11. Custom Picture Contol 3    12. Custom Picture Contol 4 \n");
    std::printf("13. Custom Picture Contol 5    14. Custom Picture Contol 6 \n");
    std::printf("15. Custom Picture Contol 7    16. Custom Picture Contol 8 \n");
    std::printf("17. Custom Picture Contol 9\n");
    const int a = menu_number(h.ask(" 0. Exit\n>").c_str());
    if (a == 0) return 0;
    // Callers treat every result of 0 or less as a reason to go back without an error prompt,
    // since the message has been printed here.
    if (a < 0 || a > 17) {
      std::printf("Invalid Picture Control\n");
      return -1;
    }
    // Turns the list position into the camera's number in three groups: 1 to 4 stay as they are, 5
    // to 8 become 101 to 104, and 9 to 17 become 201 to 209. For example 5 + 96 = 101 and 17 + 192
    // = 209.
    return a <= 4 ? a : a <= 8 ? a + 96 : a + 192;
  }

  // Writes a whole file under a temporary name and renames it over `name`,
  // so a failed write never leaves half a file.
  static bool write_replacing(const char* name, const void* data, size_t size) {
    // The prefix goes in front of the whole name, so name must be a plain file name without a
    // directory. The temporary file then lies in the same directory as the target, which rename
    // needs to replace it in one step. The process id keeps two running tools apart.
    const std::string tmp = std::string(".orvexa-") + name + "." + std::to_string(getpid()) + ".part";
    // The x in the mode makes the open fail if the temporary file already exists, instead of
    // overwriting it.
    FILE* f = std::fopen(tmp.c_str(), "wbx");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered data may reach the disk only here; the rename happens only when both
    // succeeded.
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), name) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
  }

  // Repeats until an answer other than 1 or 2 and then returns true. Failures are reported inside
  // the loop, so the shooting menu does not add its own error prompt.
  bool picture_control_data() {
    for (;;) {
      std::printf("\nSelect (1-2, 0)\n");
      std::printf(" 1. Set Picture Control data the file named \"PicCtrlData.dat\"\n");
      std::printf(" 2. Get Picture Control data\n");
      const int a = menu_number(h.ask(" 0. Exit\n>").c_str());
      bool ok;
      if (a == 1) ok = set_picture_control();
      else if (a == 2) ok = get_picture_control();
      else return true;
      if (!ok) std::printf("An Error occured. \n");
    }
  }

  bool set_picture_control() {
    const int n = picture_control_number();
    if (n <= 0) return true;
    uint32_t flag;
    // Numbers up to 104 are the standard and option controls, which can only be edited, so their
    // flag is 1. The custom ones, from 201 on, can also be registered for the first time.
    if (n <= 104) {
      std::printf("\nSelect ModifiedFlag (1, 0)\n");
      std::printf(" 1. edit\n");
      const int a = menu_number(h.ask(" 0. Exit\n>").c_str());
      if (a == 0) return true;
      if (a != 1) {
        std::printf("Invalid ModifiedFlag\n");
        return true;
      }
      flag = 1;
    } else {
      std::printf("\nSelect ModifiedFlag (1-2, 0)\n");
      std::printf(" 1. initial registration          2. edit\n");
      const int a = menu_number(h.ask(" 0. Exit\n>").c_str());
      if (a == 0) return true;
      if (a != 1 && a != 2) {
        std::printf("Invalid ModifiedFlag\n");
        return true;
      }
      // Answer 1, initial registration, becomes flag 0 and answer 2, edit, becomes flag 1, the
      // same value the other branch uses for an edit.
      flag = static_cast<uint32_t>(a - 1);
    }
    FILE* f = std::fopen("PicCtrlData.dat", "rb");
    if (!f) {
      std::printf("\nfile open error.\n");
      return false;
    }
    // One byte more than the 609 allowed: a file of 609 bytes reads as 609 and passes, while any
    // longer file reads as 610 and is refused. A single fread therefore settles the size question.
    std::vector<unsigned char> buffer(610);
    const size_t size = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    if (size > 609) {
      std::printf("\nThe size of \"PicCtrlData.dat\" is over 609 byte.\n");
      return false;
    }
    cam_picture_control_data record{static_cast<uint32_t>(n), static_cast<uint32_t>(size), flag, 0, buffer.data()};
    cam_data_block block{sizeof record, 0, &record};
    Node* c = cam();
    // set_cap receives the block's address as an integer, so the block, the record and the buffer
    // must stay in scope until it returns.
    if (!c || !h.set_cap(c, 0x8258, CAM_DT_DATA_BLOCK_PTR, reinterpret_cast<intptr_t>(&block))) {
      std::printf("\nFailed in setting Picture Contol Data.\n");
      return false;
    }
    return true;
  }

  bool get_picture_control() {
    const int n = picture_control_number();
    if (n <= 0) return true;
    std::vector<unsigned char> buffer(609);
    // On the way in, the length field tells how much room the buffer has; after the call it is
    // read again as the size of the data.
    cam_picture_control_data record{static_cast<uint32_t>(n), 609, 0, 0, buffer.data()};
    cam_data_block block{sizeof record, 0, &record};
    Node* c = cam();
    if (!c || !h.get_cap(c, 0x8258, CAM_DT_DATA_BLOCK_PTR, reinterpret_cast<intptr_t>(&block))) {
      std::printf("\nFailed in getting Picture Control Data.\n");
      return false;
    }
    // The returned length is capped at the buffer size, so a larger value in the record cannot
    // make the write read past the end of the buffer.
    const size_t size = record.length < buffer.size() ? record.length : buffer.size();
    if (!write_replacing("PicCtrlData.dat", buffer.data(), size)) {
      std::printf("\nfile open error.\n");
      return false;
    }
    std::printf("\nPicCtrlData.dat was saved.\n");
    return true;
  }

  bool picture_control_info() {
    const int n = picture_control_number();
    if (n <= 0) return true;
    // The record starts zeroed and only the control number is filled in before the call. The info
    // part is then saved at its full fixed size, as no length is returned to shorten it.
    cam_picture_control_info record{};
    record.number = static_cast<uint32_t>(n);
    cam_data_block block{sizeof record, 0, &record};
    Node* c = cam();
    if (!c || !h.get_cap(c, 0x8259, CAM_DT_DATA_BLOCK_PTR, reinterpret_cast<intptr_t>(&block))) return false;
    if (!write_replacing("PicCtrlInfo.dat", record.info, sizeof record.info)) {
      std::printf("\nfile open error.\n");
      return false;
    }
    std::printf("\nPicCtrlInfo.dat was saved.\n");
    return true;
  }

  bool delete_custom_picture_control() {
    std::printf("\nSelect Custom Picture Control to delete.(1-9, 0)\n");
    for (int i = 1; i <= 9; ++i) std::printf("%d. Custom Picture Contol %d\n", i, i);
    const int n = menu_number(h.ask("0. Exit\n>").c_str());
    // Answers 1 to 9 become 201 to 209, the same numbers picture_control_number() gives for its
    // entries 9 to 17. Here the camera is asked directly, without the long list.
    if (n >= 1 && n <= 9) return h.alive(cam()) && h.set_cap(cam(), 0x825A, CAM_DT_UNSIGNED, 200 + n);
    std::printf("Invalid Custom Picture Control\n");
    return true;
  }

  // Writes `data` split as a header file and an image file under the first
  // number free for both names.
  static bool save_pair(const char* header_fmt, const char* image_fmt, const unsigned char* data, size_t size,
                        size_t header) {
    // Both formats must take an int and a string, in that order. With n = 1 the live view formats
    // give "LiveView001_H.dat" and "LiveView001.jpg".
    char hname[64], iname[64];
    for (int n = 1;; ++n) {
      std::snprintf(hname, sizeof hname, header_fmt, n, "dat");
      std::snprintf(iname, sizeof iname, image_fmt, n, "jpg");
      // The two files share one number, so a number is skipped if either name is taken: an
      // existing LiveView001.jpg alone moves the pair on to 002.
      if (access(hname, F_OK) != 0 && access(iname, F_OK) != 0) break;
    }
    // Data shorter than the header goes entirely into the header file. With 40 bytes and a header
    // of 64, hsize is 40 and the image file gets 0 bytes, so size - hsize cannot wrap around.
    const size_t hsize = size < header ? size : header;
    // Exclusive mode covers the time between the access test and the open: a file that has
    // appeared since then makes the open fail and is not overwritten. The second file is opened
    // only if the first was, and the first is removed again if the second fails.
    FILE* hf = std::fopen(hname, "wbx");
    FILE* imf = hf ? std::fopen(iname, "wbx") : nullptr;
    if (!hf || !imf) {
      if (hf) {
        std::fclose(hf);
        std::remove(hname);
      }
      std::printf("file open error.\n");
      return false;
    }
    bool ok = std::fwrite(data, 1, hsize, hf) == hsize;
    // Putting ok last in these lines makes each write and close run whatever happened before, so
    // both streams are closed. If anything failed, both files are removed, so a number has a
    // complete pair or nothing.
    ok = std::fwrite(data + hsize, 1, size - hsize, imf) == size - hsize && ok;
    ok = std::fclose(hf) == 0 && ok;
    ok = std::fclose(imf) == 0 && ok;
    if (!ok) {
      std::remove(hname);
      std::remove(iname);
      std::printf("file open error.\n");
      return false;
    }
    std::printf("\n%s was saved.\n", hname);
    std::printf("%s was saved.\n", iname);
    return true;
  }

  bool live_view_image() {
    cam_array a{};
    if (!h.alive(cam()) || !h.fetch_array(cam(), 0x8247, a)) return false;
    // Widening count to size_t first makes the multiplication run in size_t instead of the fields'
    // own type.
    const size_t size = size_t{a.count} * a.bytes_per_element;
    const bool ok = save_pair("LiveView%03d_H.%s", "LiveView%03d.%s", static_cast<unsigned char*>(a.data), size, 64);
    // After a successful fetch_array the data belongs to this method, which must free it whether
    // or not the files could be saved.
    std::free(a.data);
    return ok;
  }

  // ---- items ----

  bool select_item() {
    Node* c = cam();
    if (!c) return false;
    auto ids = h.children_list(c);
    if (!ids) return false;
    if (ids->empty()) {
      std::printf("There is no item.\n");
      return true;
    }
    for (size_t i = 0; i < ids->size(); ++i) std::printf("%d. Internal ID = %08X\n", static_cast<int>(i + 1), (*ids)[i]);
    select_prompt(ids->size());
    const int a = answer_from_input();
    if (a == 0) return true;
    // The negative test must come before the cast, which would turn -1 into a huge number. Answers
    // count from 1 and the list from 0, so answer 3 opens element 2.
    if (a < 0 || static_cast<size_t>(a) > ids->size()) return false;
    return item_menu((*ids)[static_cast<size_t>(a - 1)]);
  }

  bool item_menu(uint32_t item_id) {
    Node* item = find_or_attach(h, cam(), item_id);
    if (!item) {
      std::printf("Item object can't be opened.\n");
      return false;
    }
    std::printf("Item object is opened.\n");
    for (;;) {
      // The item is looked up in each round because the action before may have removed it. If it
      // is gone there is nothing left to detach, so the method returns at once instead of reaching
      // the detach below.
      item = h.find_child(cam(), item_id);
      if (!item) return true;
      std::printf("\nSelect (1-7, 0)\n");
      std::printf(" 1. Select Data Object       2. Delete                   3. IsAlive\n");
      std::printf(" 4. Name                     5. DataTypes                6. DateTime\n");
      std::printf(" 7. StoredBytes\n");
      const int a = menu_number(h.ask(" 0. Exit\n>").c_str());
      bool ok = true;
      bool leave = false;
      switch (a) {
        case 1: ok = select_data(item_id, leave); break;
        case 2:
          ok = delete_item(item_id);
          // After a successful delete the item menu has no subject any more. A failed delete stays
          // in the menu and shows the error prompt.
          leave = ok;
          break;
        case 3: ok = h.edit_boolean(item, 6); break;
        case 4: ok = h.edit_string(item, 9); break;
        case 5: ok = h.edit_unsigned(item, 12); break;
        case 6: ok = h.edit_datetime(item, 13); break;
        case 7: ok = h.edit_unsigned(item, 14); break;
        default: leave = true; break;
      }
      if (!ok) failed();
      if (leave) break;
    }
    // The camera may have gone while the menu was open, so it is checked again before the item is
    // detached from it.
    if (h.alive(cam())) h.detach_child(cam(), item_id);
    return true;
  }

  bool select_data(uint32_t item_id, bool& leave_item) {
    Node* item = h.find_child(cam(), item_id);
    uint32_t types = 0;
    if (!item || !h.get_cap(item, CAM_CAP_DATA_TYPES, CAM_DT_UNSIGNED_PTR, reinterpret_cast<intptr_t>(&types)))
      return false;
    // Choices are numbered by what the item offers. With both types present they are Preview 1,
    // Image 2 and Thumbnail 3; with a thumbnail alone, Thumbnail is 1 and the other two stay 0,
    // meaning not offered.
    int n = 0, preview = 0, image = 0, thumb = 0;
    if (types & CAM_DATA_IMAGE) {
      preview = ++n;
      std::printf("%d. Preview\n", preview);
      image = ++n;
      std::printf("%d. Image\n", image);
    }
    if (types & CAM_DATA_THUMBNAIL) {
      thumb = ++n;
      std::printf("%d. Thumbnail\n", thumb);
    }
    if (n == 0) {
      h.ask("There is no Data object.\n0. Exit\n>");
      return true;
    }
    select_prompt(static_cast<size_t>(n));
    const int a = answer_from_input();
    // Must come before the comparisons below: a choice that is not offered holds 0, and an answer
    // of 0 would match it.
    if (a == 0) return true;
    if (a == preview) return preview_loop(item_id);
    if (a == image) {
      // Cleared first so that the test after data_menu() sees only a removal that happened in this
      // visit. leave_item then tells item_menu() to close as well.
      h.object_removed = false;
      const bool ok = data_menu(item_id, CAM_DATA_IMAGE);
      if (h.object_removed) leave_item = true;
      return ok;
    }
    if (a == thumb) return data_menu(item_id, CAM_DATA_THUMBNAIL);
    return false;
  }

  bool data_menu(uint32_t item_id, uint32_t kind) {
    const bool image = kind == CAM_DATA_IMAGE;
    Node* item = h.find_child(cam(), item_id);
    // kind has two uses: it is the type bit tested in select_data() and also the id of the data
    // object below the item.
    Node* d = item ? find_or_attach(h, item, kind) : nullptr;
    if (!d) {
      std::printf(image ? "Image object can't be opened.\n" : "Thumbnail object can't be opened.\n");
      return false;
    }
    std::printf(image ? "Image object is opened.\n" : "Thumbnail object is opened.\n");
    for (;;) {
      item = h.find_child(cam(), item_id);
      // Both nodes are fetched again in each round, since acquiring may have removed them. A
      // missing data object ends the menu with nothing to detach.
      d = item ? h.find_child(item, kind) : nullptr;
      if (!d) return true;
      if (image) {
        std::printf("\nSelect (1-6, 0)\n");
        std::printf(" 1. IsAlive                  2. Name                     3. StoredBytes\n");
        std::printf(" 4. Pixels                   5. RawJpegImageStatus       6. Acquire\n");
      } else {
        std::printf("\nSelect (1-5, 0)\n");
        std::printf(" 1. IsAlive                  2. Name                     3. StoredBytes\n");
        std::printf(" 4. Pixels                   5. Acquire \n");
      }
      const int a = menu_number(h.ask(" 0. Exit\n>").c_str());
      bool ok = true;
      bool known = true;
      switch (a) {
        case 1: ok = h.edit_boolean(d, 6); break;
        case 2: ok = h.edit_string(d, 9); break;
        case 3: ok = h.edit_unsigned(d, 14); break;
        case 4: ok = h.edit_size(d, 44); break;
        // The image menu has one entry more than the thumbnail menu, so 5 reads a status for
        // images but acquires for thumbnails. Acquire for images is 6, a number the thumbnail menu
        // treats as unknown.
        case 5: ok = image ? h.edit_unsigned(d, 0x81B5) : h.acquire(d, item_id); break;
        case 6:
          if (image) ok = h.acquire(d, item_id);
          else known = false;
          break;
        default: known = false; break;
      }
      if (!known) break;
      if (!ok) failed();
      if (h.object_removed) break;
    }
    // The item is looked up once more instead of reusing the loop's pointer, which may be out of
    // date after the last action.
    if (Node* it = h.find_child(cam(), item_id)) h.detach_child(it, kind);
    return true;
  }

  bool preview_loop(uint32_t item_id) {
    for (;;) {
      std::printf("\nSelect Preview quality(1-2, 0)\n");
      std::printf(" 1. Low\n 2. Normal\n");
      const int a = menu_number(h.ask(" 0. Exit\n>").c_str());
      if (a != 1 && a != 2) return true;
      Node* c = cam();
      cam_array arr{};
      // The item id must be written to 0x8244 before the preview is fetched, as that tells the
      // camera which picture is meant. Capability 0x8245 gives the low quality and 0x8246 the
      // normal one. The short circuit stops at the first failing step.
      if (!c || !h.set_cap(c, 0x8244, CAM_DT_UNSIGNED, item_id) || !h.fetch_array(c, a == 1 ? 0x8245 : 0x8246, arr)) {
        std::printf("An Error occured.\n");
        continue;
      }
      // A preview has a 32-byte header, against 64 for a live view image. save_pair() prints its
      // own messages, so the loop goes on to the next question either way.
      save_pair("Preview%03d_H.%s", "Preview%03d.%s", static_cast<unsigned char*>(arr.data),
                size_t{arr.count} * arr.bytes_per_element, 32);
      std::free(arr.data);
    }
  }

  bool delete_item(uint32_t item_id) {
    Node* item = h.find_child(cam(), item_id);
    // delete_picture() takes the image object as well as the camera, so that object is attached
    // first if it is not there yet.
    Node* d = item ? find_or_attach(h, item, CAM_DATA_IMAGE) : nullptr;
    if (!d) {
      std::printf("Image object can't be opened.\n");
      return false;
    }
    if (!h.delete_picture(cam(), d, item_id)) return false;
    std::printf("\nInternal ID [0x%08X] was deleted.\n", item_id);
    h.object_removed = true;
    h.new_bar = true;
    // Only the image object is detached here. The item itself is detached by item_menu(), which
    // leaves its loop when this returns true.
    if (Node* it = h.find_child(cam(), item_id)) h.detach_child(it, CAM_DATA_IMAGE);
    return true;
  }

  int run(int argc, char** argv) {
    for (int i = 0; i < 3; ++i)
      if (i + 1 < argc) {
        marg[i] = argv[i + 1];
        has[i] = true;
      }
    for (int i = 0; i < 3; ++i) std::printf("marg%d = %s\n", i + 1, arg_text(i));
    // No value is offered while the module starts and the camera is chosen; the third argument is
    // passed on only once a main menu answer is accepted.
    h.value_arg = nullptr;
    if (!start(h)) return -1;
    for (;;) {
      std::printf("\nSelect (1-6, 0)\n");
      std::printf(" 1. Select Device            2. AsyncRate                3. IsAlive\n");
      std::printf(" 4. Name                     5. ModuleType               6. Version\n");
      std::printf(" 0. Exit\n>");
      // No answer is read for the menu above: choosing the camera follows directly. A failure
      // prints the error prompt and, as long as input remains, tries again.
      if (select_camera(h, camera)) break;
      std::printf("%s", kErrorPrompt);
      // Nobody left to answer: the operator's way out of this menu is leaving it.
      if (!h.input.token()) return 0;
    }
    if (camera == 0) return 0;
    if (!find_or_attach(h, h.module(), camera)) {
      std::printf("Source object can't be opened.\n");
      return 0;
    }
    std::printf("Source object is opened.\n");
    for (;;) {
      std::printf("\nSelect (1-10, 0)\n");
      std::printf(" 1. Select Item Object       2. Camera settings(1)       3. Camera settings(2)\n");
      std::printf(" 4. Shooting Menu            5. Custom Menu              6. Async\n");
      std::printf(" 7. Autofocus                8. Capture                  9. PreCapture\n");
      std::printf("10. CameraType\n");
      std::printf(" 0. Exit\n>");
      std::printf("set to %s", arg_text(0));
      // The first round takes the first argument and the next one finds "0", so one run of the
      // tool performs one main menu action and then leaves. Numbers outside 1 to 10 leave as well.
      const int a = consume(0);
      if (a < 1 || a > 10) break;
      // The pointer stays good for the whole loop because marg[2] is not changed after the
      // arguments are copied; consume() is called only for entries 0 and 1.
      h.value_arg = arg(2);
      bool ok = true;
      switch (a) {
        case 1: ok = select_item(); break;
        // The setting menus return nothing because setting_menu() shows its own error prompts; ok
        // stays true, which avoids a second one.
        case 2: settings1(); break;
        case 3: settings2(); break;
        case 4: shooting(); break;
        case 5: custom(); break;
        case 6: ok = h.async_step(h.module()); break;
        case 7: ok = h.alive(cam()) && h.start_capability(cam(), 30); break;
        case 8:
          ok = h.alive(cam()) && h.start_capability(cam(), CAM_CAP_CAPTURE);
          // The camera is looked up again after the capture was started, and the step runs even if
          // the start failed, provided the camera is still there.
          if (Node* c = cam()) h.async_step(c);
          break;
        case 9: ok = h.alive(cam()) && h.start_capability(cam(), 0x8104); break;
        case 10: ok = run_edit(h, cam(), Edit::unsigned_, 0x81D7); break;
      }
      if (!ok) failed();
    }
    if (cam()) h.detach_child(h.module(), camera);
    std::fflush(stdout);
    return 0;
  }

  // The menu text and the table are tied together only by their numbers, so a new setting needs a
  // line and an entry with the same answer. The two false flags select the second argument as the
  // source of the answer and leave out the shooting extras.
  void settings1() {
    setting_menu("\nSelect the item you want to set up\n",
                 {" 1. IsAlive                  2. Name                      3. Interface\n",
                  " 4. DataTypes                5. BatteryLevel              6. FlashMode\n",
                  " 7. LockFocus                8. LockExposure              9. ExposureStatus\n",
                  "10. ExposureMode            11. ShutterSpeed             12. Aperture\n",
                  "13. FlexibleProgram         14. ExposureComp             15. MeteringMode\n",
                  "16. FocusMode               17. FocusAreaMode            18. FocusPreferredArea\n",
                  "19. FocalLength             20. ClockDateTime            21. CustomSettings\n"},
                 {{1, 6, Edit::boolean},          {2, 9, Edit::string},         {3, 11, Edit::string},
                  {4, 12, Edit::unsigned_},       {5, 49, Edit::integer},       {6, 53, Edit::enumeration},
                  {7, 0x8105, Edit::boolean},     {8, 0x8106, Edit::boolean},   {9, 0x810B, Edit::floating},
                  {10, 0x8111, Edit::enumeration}, {11, 0x8112, Edit::enumeration}, {12, 0x8113, Edit::enumeration},
                  {13, 0x8114, Edit::range},      {14, 0x8115, Edit::range},    {15, 0x8116, Edit::unsigned_},
                  {16, 0x8120, Edit::unsigned_},  {17, 0x8121, Edit::enumeration}, {18, 0x8122, Edit::enumeration},
                  {19, 0x8123, Edit::floating},   {20, 0x8124, Edit::datetime}, {21, 0x8125, Edit::enumeration}},
                 false, false);
  }

  void settings2() {
    setting_menu("\nSelect the item you want to set up\n",
                 {" 1. LockCamera             2. LensInfo                  3. UserComment\n",
                  " 4. EnableComment          5. IsoControl                6. NoiseReduction\n"},
                 {{1, 0x8141, Edit::boolean},
                  {2, 0x8144, Edit::string},
                  {3, 0x8148, Edit::string},
                  {4, 0x8176, Edit::boolean},
                  {5, 0x816C, Edit::boolean},
                  {6, 0x816D, Edit::boolean}},
                 false, false);
  }

  // Numbers 16, 17, 19, 20, 21 and 26 appear in the text but not in the table, because special()
  // handles them. Answers 28 to 32 are accepted although the text does not list them.
  void shooting() {
    setting_menu("\nSelect the item you want to set up\n",
                 {" 1. MenuBank                2. CompressionLevel    3. ImageSize\n",
                  " 4. WBMode                  5. Sensitivity         6. WBTuneAuto\n",
                  " 7. WBTuneIncandescent      8. WBFluorescentType   9. WBTuneFluorescent\n",
                  "10. WBTuneSunny            11. WBTuneFlash        12. WBTuneShade\n",
                  "13. WBTuneCloudy           14. WBTuneColorTemp    15. WBTuneColorAdjust\n",
                  "16. WBTunePreset           17. WBPresetData       18. PictureControl\n",
                  "19. PictureControlData     20. GetPicCtrlInfo     21. DeleteCustomPicCtrl\n",
                  "22. LiveViewProhibit       23. LiveViewMode       24. LiveViewStatus\n",
                  "25. LiveViewImageZoomRate  26. GetLiveViewImage   27. CompressRawBitMode\n"},
                 {{1, 0x8165, Edit::enumeration},  {2, 0x8110, Edit::enumeration},  {3, 0x8157, Edit::enumeration},
                  {4, 0x8118, Edit::enumeration},  {5, 0x8117, Edit::enumeration},  {6, 0x8119, Edit::range},
                  {7, 0x811A, Edit::range},        {8, 0x824D, Edit::unsigned_},    {9, 0x811B, Edit::range},
                  {10, 0x811C, Edit::range},       {11, 0x811D, Edit::range},       {12, 0x811E, Edit::range},
                  {13, 0x811F, Edit::range},       {14, 0x818C, Edit::enumeration}, {15, 0x824E, Edit::range},
                  {18, 0x822E, Edit::enumeration}, {22, 0x825E, Edit::unsigned_},   {23, 0x823C, Edit::unsigned_},
                  {24, 0x823E, Edit::unsigned_},   {25, 0x823F, Edit::enumeration}, {27, 0x822D, Edit::unsigned_},
                  {28, 0x824B, Edit::unsigned_},   {29, 0x81DB, Edit::unsigned_},   {30, 0x8232, Edit::unsigned_},
                  {31, 0x81D8, Edit::unsigned_},   {32, 0x81D0, Edit::unsigned_}},
                 false, true);
  }

  // The one setting menu that reads its answers from standard input, so it can change several
  // settings in one visit and ignores the second argument. Entries 1 and 2 are resets, started as
  // actions instead of being edited.
  void custom() {
    setting_menu("\nSelect a Custom Setting\n",
                 {" 1. ResetCustomSetting      2. ResetFileNumber    3. ShootNoCard \n",
                  " 4. NumberingMode           5. LimitImageDisplay  6. AutoOffDelay \n",
                  " 7. SelfTimerDuration       8. EVInterval         9. BracketingVary\n",
                  "10. BracketingOrder        11. ExchangeDials     12. AEAFLockButton\n",
                  "13. AELockonRelease        14. LCDBackLight      15. AFAreaSelector\n",
                  "16. AFsPriority            17. AFcPriority\n"},
                 {{1, 0x816A, Edit::start},        {2, 0x8179, Edit::start},        {3, 0x8154, Edit::boolean},
                  {4, 0x8149, Edit::enumeration},  {5, 0x8136, Edit::enumeration},  {6, 0x8132, Edit::enumeration},
                  {7, 0x8133, Edit::enumeration},  {8, 0x8100, Edit::enumeration},  {9, 0x8127, Edit::enumeration},
                  {10, 0x8126, Edit::enumeration}, {11, 0x812F, Edit::boolean},     {12, 0x813A, Edit::enumeration},
                  {13, 0x812E, Edit::boolean},     {14, 0x8134, Edit::boolean},     {15, 0x8129, Edit::enumeration},
                  {16, 0x812A, Edit::enumeration}, {17, 0x812B, Edit::enumeration}},
                 true, false);
  }
};

}  // namespace

// With the arguments 4 and 5, for example, the main menu opens the shooting menu, whose entry 5
// edits the enumeration 0x8117; the program then leaves through the "0" answers.
int camset_main(int argc, char** argv) {
  static Camset tool;  // the module stays loaded until the process ends
  return tool.run(argc, argv);
}

int camctl_main(int argc, char** argv) {
  Host h;
  // Here the first argument is the value itself, since there are no menus to answer. Without it
  // value_arg stays null.
  h.value_arg = argc > 1 ? argv[1] : nullptr;
  h.enum_unsigned_from_input = true;
  if (!start(h)) return -1;
  uint32_t id = 0;
  select_camera(h, id);
  if (!find_or_attach(h, h.module(), id)) {
    std::printf("Source object can't be opened.\n");
    return 0;
  }
  std::printf("Source object is opened.\n");
  std::printf("setting sensitivity\n");
  std::printf("ulCapID = %d\n", 0x8117);
  std::printf("starting setenum\n");
  // The same capability and editor as entry 5 of the shooting menu. The result is not looked at,
  // so the teardown below and the exit code are the same either way.
  if (Node* c = h.find_child(h.module(), id)) h.edit_enum(c, 0x8117);
  // The order matters: the open objects are closed while the module is still loaded, then the
  // module is unloaded, and its own node is freed last.
  h.close_tree();
  h.unload_module();
  h.free_module_node();
  std::printf("This sample program has terminated.\n\n");
  return 0;
}

}  // namespace orvexa::camtools
