// Stand-ins for the programs the station drives through the desktop: the
// ScanX console program, the Kodak and Orex/Idexx scanner programs, the
// DRTech capture program and the mini-view file server. Each opens the
// window the station looks for, logs what it receives (keys, arguments,
// close requests) one line at a time, and delivers its images the way the
// import watcher needs them: written under a name it ignores, then renamed.

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "devices/drtech.h"
#include "formats/cr_raw.h"
#include "platform/event_loop.h"
#include "platform/paths.h"
#include "platform/x11/x11_desktop.h"
#include "sims.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::map<std::string, std::string> named;
  std::vector<std::string> rest;  // what the station passed
  std::string get(const std::string& k, const std::string& fallback = {}) const {
    auto it = named.find(k);
    return it == named.end() ? fallback : it->second;
  }
};

// "--name value" pairs up to "--", then the program's own arguments.
Options parse(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    // The value is taken as it stands, even when it begins with dashes. A name that is the last
    // argument has no value, so it ends the loop and lands in rest, as does the first word without
    // dashes. "--title X -- 3 5" gives title = X and rest = {3, 5}.
    if (a.rfind("--", 0) == 0 && i + 1 < argc) o.named[a.substr(2)] = argv[++i];
    else break;
  }
  for (; i < argc; ++i) o.rest.push_back(argv[i]);
  return o;
}

// Opened for appending, so repeated runs add to one log. Each line is flushed at once, which lets
// another process follow the file while the simulator still runs; the copy on standard output
// remains when the path is /dev/null.
class Log {
 public:
  explicit Log(const std::string& path) : out_(path, std::ios::app) {}
  void line(const std::string& s) {
    out_ << s << '\n';
    out_.flush();
    std::cout << s << '\n' << std::flush;
  }

 private:
  std::ofstream out_;
};

// Writes `bytes` as `folder/name` whole: under a temporary name the import
// watcher does not look at, then renamed.
bool deliver(const fs::path& folder, const std::string& name, const std::string& bytes) {
  // Both names lie in the same folder, so the rename stays within one file system and the final
  // name appears in a single step.
  const fs::path tmp = folder / (name + ".part"), final_path = folder / name;
  {
    // The enclosing block ends the stream's life before the rename, so its buffer is written out
    // while the file still has the temporary name.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  std::error_code ec;
  fs::rename(tmp, final_path, ec);
  return !ec;
}

// The first "stemNNNN.ext" not yet in the folder.
std::string fresh_name(const fs::path& folder, const std::string& stem, const std::string& ext) {
  // Counting starts at 0001 on each call, so a number freed by a removed file is used again. Above
  // 9999 the number simply grows to five digits.
  for (int i = 1;; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "%04d", i);
    const std::string name = stem + n + ext;
    if (!fs::exists(folder / name)) return name;
  }
}

// Low byte first, whatever the host's own order: 8000 is 0x1F40 and becomes 40 1F. Bits above the
// sixteenth are dropped.
void put16(std::string& b, unsigned v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>((v >> 8) & 0xff));
}

// A small 16-bit gradient: enough for the watcher and the processing.
std::string pixels(unsigned w, unsigned h) {
  std::string b;
  // Rows follow each other from y = 0. The largest value must stay within 16 bits, or put16 would
  // wrap it: at 96 by 64 the last pixel is 8000 + 200 * 95 + 100 * 63 = 33300.
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) put16(b, 8000 + 200 * x + 100 * y);
  return b;
}

// Four bytes of size come before the pixels, so a 96 by 64 image is 4 + 96 * 64 * 2 = 12292 bytes
// long.
std::string xyz_image(unsigned w, unsigned h) {
  std::string b;
  put16(b, w);
  put16(b, h);
  return b + pixels(w, h);
}

void put32(std::string& b, unsigned v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// The panel images' "DRIM" layout: width, height and pixel offset, then the pixels.
std::string drim_image(unsigned w, unsigned h) {
  std::string b = "DRIM";
  put32(b, w);
  put32(b, h);
  // The pixels start right after the header: 4 bytes of "DRIM" and three 4-byte numbers make 16. A
  // further header field would have to raise this offset.
  put32(b, 16);
  return b + pixels(w, h);
}

std::string orex_image(unsigned w, unsigned h) {
  // The header starts as zero bytes and only the width, height and pitch are filled in, each at
  // its offset from the format's own constants.
  std::string b(orvexa::formats::orex::kHeaderBytes, '\0');
  b[orvexa::formats::orex::kWidthAt] = static_cast<char>(w & 0xff);
  b[orvexa::formats::orex::kWidthAt + 1] = static_cast<char>(w >> 8);
  b[orvexa::formats::orex::kHeightAt] = static_cast<char>(h & 0xff);
  b[orvexa::formats::orex::kHeightAt + 1] = static_cast<char>(h >> 8);
  const float pitch = 0.1f;
  // The float's bits are copied into an integer so that shifts can write them low byte first,
  // independent of the host's byte order.
  std::uint32_t bits;
  std::memcpy(&bits, &pitch, 4);
  for (int i = 0; i < 4; ++i)
    b[orvexa::formats::orex::kPitchAt + static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xff);
  return b + pixels(w, h);
}

// One top-level window on the display with the title the station looks
// for, taking keys and close requests.
class Window {
 public:
  explicit Window(const std::string& title) {
    c_ = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for. Returning
    // here leaves syms_ null and ok() false; callers must test ok() before using the window.
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    // The structure events are what let run() log showing and minimising and end when the window
    // is destroyed; without the key mask no ordinary key press would be reported.
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 40, 40, 320, 120, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    // The title is stored both in the old WM_NAME property and in _NET_WM_NAME, so a search by
    // either one finds the window.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    protocols_ = atom("WM_PROTOCOLS");
    delete_ = atom("WM_DELETE_WINDOW");
    // Announcing WM_DELETE_WINDOW makes a close request arrive as a client message that run() can
    // log. Without it a window manager may cut the connection instead.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, protocols_, XCB_ATOM_ATOM, 32, 1, &delete_);
    xcb_map_window(c_, w_);
    xcb_flush(c_);
    syms_ = xcb_key_symbols_alloc(c_);
  }
  ~Window() {
    // The key table belongs to the connection, so it is released first. After a failed connect
    // syms_ is null, but the connection object must still be released.
    if (syms_) xcb_key_symbols_free(syms_);
    if (c_) xcb_disconnect(c_);
  }
  bool ok() const { return c_ && !xcb_connection_has_error(c_) && syms_; }
  xcb_connection_t* connection() const { return c_; }

  // The 0 passed as only-if-exists creates a name the server does not know yet. The result is 0
  // when no reply came; the reply itself is heap memory the caller has to free.
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }

  // Runs until the window is closed or destroyed; `on_key` gets each key in
  // the keystroke sender's notation ("1", "{ENTER}", "{ESC}").
  void run(Log& log, const std::function<void(const std::string&)>& on_key) {
    while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
      // The top bit marks events sent by another client. Masking it off lets such keys and close
      // messages take the same branches as real ones: 0xA1 becomes 33, a client message.
      const std::uint8_t type = e->response_type & 0x7f;
      bool done = false;
      if (type == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        // Column 1 of the key table holds the shifted symbol, so a capital letter sent with Shift
        // is logged as a capital.
        const int col = (k->state & XCB_MOD_MASK_SHIFT) ? 1 : 0;
        const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms_, k->detail, col);
        const std::string name = key_name(sym);
        if (!name.empty()) {
          log.line("key " + name);
          on_key(name);
        }
      } else if (type == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == protocols_ && m->data.data32[0] == delete_) {
          log.line("close");
          done = true;
        }
      } else if (type == XCB_DESTROY_NOTIFY) {
        log.line("destroyed");
        done = true;
      } else if (type == XCB_UNMAP_NOTIFY) {
        log.line("minimised");
      } else if (type == XCB_MAP_NOTIFY) {
        log.line("shown");
      }
      // Freed on the closing path too, and only after the branches, since k and m point into this
      // memory.
      std::free(e);
      if (done) return;
    }
    // Reached only when xcb_wait_for_event returns null, which means the connection has failed.
    log.line("display gone");
  }

 private:
  static std::string key_name(xcb_keysym_t sym) {
    // In this range the key symbols equal the ASCII codes, so 0x33 becomes "3". The empty result
    // for unlisted keys makes run() neither log them nor pass them on.
    if (sym >= 0x20 && sym <= 0x7e) return std::string(1, static_cast<char>(sym));
    switch (sym) {
      case 0xff0d: return "{ENTER}";
      case 0xff1b: return "{ESC}";
      case 0xff09: return "{TAB}";
      default: return {};  // modifiers
    }
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t w_ = 0;
  xcb_atom_t protocols_ = 0, delete_ = 0;
  xcb_key_symbols_t* syms_ = nullptr;
};

// Also false when the display cannot be opened; in run_scanx_sim the window's own ok() test then
// reports that.
bool window_exists(const std::string& title) {
  orvexa::VirtualClock clock;
  auto desktop = orvexa::X11Desktop::open(clock);
  return desktop && desktop->find_exact(title);
}

int no_display(const char* who) {
  std::cerr << "orvexa-sim " << who << ": cannot open the X display\n";
  return 1;
}

}  // namespace

int run_scanx_sim(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const std::string title = o.get("title", "C:\\Program Files\\ScanX Utilities\\miniscan.exe");
  const fs::path import = o.get("import", ".");
  const std::string erase = o.get("erase-code", "3");
  Log log(o.get("log", "/dev/null"));
  // The program runs once: a second start leaves the first one's menu alone.
  if (window_exists(title)) {
    log.line("already running");
    return 0;
  }
  Window w(title);
  if (!w.ok()) return no_display("scanx");
  log.line("ready " + title);
  std::string code;
  w.run(log, [&](const std::string& key) {
    if (key == "{ENTER}") {
      // The erase code is compared first, so with the default "3" that key erases and only 1, 2
      // and 4 scan. Other codes do nothing but are cleared as well.
      if (code == erase) {
        log.line("erase");
      } else if (code >= "1" && code <= "4" && code.size() == 1) {
        const std::string name = fresh_name(import, "PLATE", ".XYZ");
        log.line(deliver(import, name, xyz_image(96, 64)) ? "scan " + code + " " + name : "cannot write " + name);
      }
      code.clear();
    } else if (key == "{ESC}") {
      code.clear();
    } else {
      // Each key replaces the one before it: 1, 2, {ENTER} scans with code 2, not 12.
      code = key;
    }
  });
  return 0;
}

int run_kodak_sim(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Log log(o.get("log", "/dev/null"));
  std::string args;
  for (const auto& a : o.rest) args += (args.empty() ? "" : " ") + a;
  log.line("args " + args);
  // The arguments are already logged at this point, so an erase still leaves its trace.
  if (!o.rest.empty() && o.rest[0] == "3") return 0;  // an erase delivers nothing
  const fs::path out = o.get("out", ".");
  const std::string name = fresh_name(out, "KODAK", ".DCM");
  // The station takes the file by its name and leaves the content to the scripts.
  log.line(deliver(out, name, std::string(128, '\0') + "DICM") ? "image " + name : "cannot write " + name);
  return 0;
}

int run_orex_sim(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Log log(o.get("log", "/dev/null"));
  std::string args;
  for (const auto& a : o.rest) args += (args.empty() ? "" : " ") + a;
  log.line("args " + args);
  // Comes before the delivery, so without a display no image is written. Afterwards the window
  // stays open and only logs keys until it is closed.
  Window w(o.get("title", "Scanner Interface"));
  if (!w.ok()) return no_display("orex");
  const fs::path import = o.get("import", ".");
  const std::string name = fresh_name(import, "OREX", ".ORX");
  log.line(deliver(import, name, orex_image(80, 60)) ? "image " + name : "cannot write " + name);
  w.run(log, [](const std::string&) {});
  return 0;
}

int run_drtech_sim(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const std::string title = o.get("title", "DRTech Interface");
  const std::string station = o.get("station", "Orvexa Image Processing");
  const fs::path import = o.get("import", ".");
  // Text that is not a number counts as 0, which delivers no image but still opens the window and
  // sends the messages.
  const int images = std::atoi(o.get("images", "1").c_str());
  Log log(o.get("log", "/dev/null"));
  Window w(title);
  if (!w.ok()) return no_display("drtech");
  log.line("ready " + title);

  // The station's window may still be coming up when the panel starts; it
  // is the one on screen (a hidden window of the station's can carry the
  // same title).
  orvexa::VirtualClock clock;
  auto desktop = orvexa::X11Desktop::open(clock);
  // Window ids are valid across the whole X server, so an id found through the desktop object can
  // be queried on this window's connection. A window that has gone gives no reply and counts as
  // not on screen.
  auto on_screen = [&](orvexa::WindowId id) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        w.connection(), xcb_get_window_attributes(w.connection(), static_cast<xcb_window_t>(id)), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
  };
  xcb_window_t target = 0;
  // Up to 300 tries with 100 ms between them, so about 30 seconds. If the desktop could not be
  // opened the loop is skipped and target stays 0.
  for (int i = 0; i < 300 && desktop && !target; ++i) {
    if (auto found = desktop->find_exact(station); found && on_screen(*found))
      target = static_cast<xcb_window_t>(*found);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A missing station window does not end the program: the messages and the flood are left out,
  // but the images are still delivered below.
  if (!target) {
    log.line("no station window " + station);
  } else {
    const xcb_atom_t type = w.atom(orvexa::drtech::kMessageAtom);
    if (o.get("junk") == "yes") {
      // What the station must ignore: numbers it does not know, the right
      // number in the wrong format, another type, and noise.
      const xcb_atom_t other = w.atom("ORVEXA_SOMETHING_ELSE");
      const struct {
        std::uint8_t format;
        xcb_atom_t type;
        std::uint32_t word;
      } junk[] = {{32, type, 0xC003}, {32, type, 0xFFFFFFFF}, {8, type, 0xC000}, {16, type, 0xC001},
                  {32, other, 0xC000}, {32, 0, 0xDEADBEEF}};
      for (const auto& j : junk) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = j.format;
        ev.window = target;
        ev.type = j.type;
        // All five data words carry the number, so it is present wherever the receiver looks.
        for (auto& d : ev.data.data32) d = j.word;
        xcb_send_event(w.connection(), 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
      }
      xcb_flush(w.connection());
      log.line("sent junk");
    }
    for (unsigned number : {orvexa::drtech::kPanelOn, orvexa::drtech::kPanelOff, orvexa::drtech::kImageCaptured}) {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = target;
      ev.type = type;
      ev.data.data32[0] = number;
      // With an empty event mask the X server hands the event to the client that created the
      // target window, whatever events it has selected.
      xcb_send_event(w.connection(), 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
      xcb_flush(w.connection());
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", number);
      log.line(std::string("sent ") + hex + " to " + std::to_string(target));
    }
  }
  // A burst after the three: the one message number sent again and again,
  // as fast as the display takes it.
  if (const long flood = std::atol(o.get("flood", "0").c_str()); target && flood > 0) {
    const xcb_atom_t type = w.atom(orvexa::drtech::kMessageAtom);
    // Base 0 accepts both notations, so "0xC001" and "49153" give the same number.
    const auto number = static_cast<std::uint32_t>(std::strtoul(o.get("flood-number", "0xC001").c_str(), nullptr, 0));
    log.line("flood " + std::to_string(flood));
    for (long i = 0; i < flood; ++i) {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = target;
      ev.type = type;
      ev.data.data32[0] = number;
      xcb_send_event(w.connection(), 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
      // Flushing at i = 255, 511 and so on sends the messages in batches of 256 and notices a
      // broken connection early.
      if (i % 256 == 255 && xcb_flush(w.connection()) <= 0) break;  // the station (or the display) has gone
    }
    // Sends the unfinished batch: of 1000 messages, 768 went out in the loop and 232 are left for
    // here.
    xcb_flush(w.connection());
    log.line("flood sent");
  }
  const bool network = o.get("network") == "yes";
  for (int i = 0; i < images; ++i) {
    // The network program's names hold blanks.
    const std::string name = fresh_name(import, network ? "DR IMAGE " : "DRIMG", ".IMG");
    log.line(deliver(import, name, drim_image(64, 48)) ? "image " + name : "cannot write " + name);
  }
  w.run(log, [](const std::string&) {});
  return 0;
}

int run_fileserver_sim(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Log log(o.get("log", "/dev/null"));
  // The working folder is logged because it is the one thing the starter sets that neither the
  // arguments nor the window would show.
  log.line("folder " + fs::current_path().string());
  Window w("FileServer");
  if (!w.ok()) return no_display("fileserver");
  w.run(log, [](const std::string&) {});
  return 0;
}

namespace {

std::string sh_quote(const std::string& s) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

bool place_one(const orvexa::Paths& paths, const std::string& station_path, const std::string& self,
               const std::string& args) {
  const fs::path host = paths.host(station_path);
  std::error_code ec;
  // The result is not tested here: if the folder is missing the file cannot be opened, and the
  // stream test below catches that.
  fs::create_directories(host.parent_path(), ec);
  {
    std::ofstream f(host, std::ios::trunc);
    // The script's own options stand before "--" and the caller's arguments after it, which is
    // where parse() starts filling rest. exec replaces the shell, so the simulator keeps the
    // process id that the caller started.
    f << "#!/bin/sh\n# orvexa-sim stand-in for " << station_path << "\nexec " << sh_quote(self) << " " << args
      << " -- \"$@\"\n";
    if (!f) return false;
  }
  // Mode 755, needed for the script to be started as a program. ec is set anew by this call, so
  // the return value tells only whether the mode was set.
  fs::permissions(host, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec, ec);
  std::cout << station_path << " -> " << host.string() << '\n';
  return !ec;
}

}  // namespace

int run_place(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const std::string root = o.get("root"), logs = o.get("logs");
  if (root.empty() || logs.empty()) {
    std::cerr << "usage: orvexa-sim place --root ORVEXA_ROOT --logs FOLDER [--inst c:\\orvex]\n";
    // 2 stands for wrong usage, 1 further down for a file that could not be written.
    return 2;
  }
  const std::string inst = o.get("inst", "c:\\orvex");
  std::error_code ec;
  // The scripts need the program's full path, since they may be started from any folder; the log
  // folder is made absolute for the same reason.
  const std::string self = fs::canonical("/proc/self/exe", ec).string();
  fs::create_directories(logs, ec);
  const orvexa::Paths paths(root);
  const std::string import = paths.host("c:\\orvd\\import").string(), images = paths.host("c:\\orvd\\images").string();
  const std::string lg = fs::absolute(logs).string() + "/";
  // Serves both as the place of the script and as the window title, so the two must stay the same
  // text.
  const std::string scanx = "C:\\Program Files\\ScanX Utilities\\miniscan.exe";
  struct Standin {
    std::string path, args;
  };
  const Standin all[] = {
      {scanx, "scanx --title " + sh_quote(scanx) + " --import " + sh_quote(import) + " --log " + sh_quote(lg + "scanx.log")},
      {"c:\\program files\\kodak\\kodakqc\\poc 120 140\\genrad\\bin\\kodakqc.exe",
       "kodak --out " + sh_quote(images) + " --log " + sh_quote(lg + "kodak.log")},
      {"c:\\program files\\orex\\ACL4SB\\Bin\\scanner_interface.exe",
       "orex --import " + sh_quote(import) + " --log " + sh_quote(lg + "orex.log")},
      {inst + "\\drtechcap.exe", "drtech --title 'DRTech Interface' --import " + sh_quote(import) + " --log " +
                                     sh_quote(lg + "drtech.log")},
      {"c:\\orvd\\drtechlan\\drcap_net.exe", "drtech --title 'DRTech Network Image Capture' --network yes --import " +
                                                 sh_quote(import) + " --log " + sh_quote(lg + "drtech-lan.log")},
      {"c:\\orvd\\miniview\\FileServer.exe", "fileserver --log " + sh_quote(lg + "fileserver.log")},
  };
  // Stops at the first failure; scripts written before it stay in place, and a new run overwrites
  // them.
  for (const Standin& s : all)
    if (!place_one(paths, s.path, self, s.args)) {
      std::cerr << "orvexa-sim place: cannot write " << paths.host(s.path).string() << '\n';
      return 1;
    }
  return 0;
}
