/*
 * Drives the windows of an X server over the one XCB connection that Impl owns. open() connects,
 * finds the root window and resolves the atoms before an object exists, so the other methods can
 * count on a working setup. Searches go through top_levels() and title_of(). The actions send
 * either a request to the window manager or the plain X request, then call sync() and drain() in
 * that order, so that late errors are already queued when the queue is emptied. show_when_found()
 * queues work that a timer on the event loop retries through poll_pending().
 */
#include "platform/x11/x11_desktop.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/key_notation.h"

namespace orvexa {

namespace {

// Owns a reply that XCB allocated with malloc and frees it at the end of the scope. A null reply
// is fine, since free() ignores null. Copying is deleted because two owners would free the same
// block twice.
template <typename T>
struct Freed {
  T* p;
  explicit Freed(T* x) : p(x) {}
  ~Freed() { std::free(p); }
  Freed(const Freed&) = delete;
  Freed& operator=(const Freed&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Waits for the server's answer, so each call costs a round trip. The 0 asks the server to create
// the atom if nobody has used the name yet; XCB_ATOM_NONE comes back only when there is no reply.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  Freed r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Compares byte by byte without regard to case; an empty prefix matches everything. The casts to
// unsigned char matter because tolower() is undefined for negative values, which UTF-8 bytes can
// be in a signed char.
bool istarts(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// These are keysyms, not keycodes: send_keys() looks up which keys carry them on the current
// keyboard.
constexpr std::uint32_t kShiftL = 0xffe1, kControlL = 0xffe3, kAltL = 0xffe9;
// The ICCCM state number that a WM_CHANGE_STATE message carries to ask for minimising.
constexpr std::uint32_t kIconicState = 3;

}  // namespace

struct X11Desktop::Impl {
  xcb_connection_t* c = nullptr;
  int screen_number = 0;
  xcb_window_t root = 0;
  xcb_ewmh_connection_t ewmh{};
  // While this is false, every EWMH path is skipped and the ICCCM and core requests are used
  // instead.
  bool ewmh_ok = false;
  xcb_atom_t wm_protocols = 0, wm_delete = 0, wm_change_state = 0;

  // Also cleans up after a failed open(): xcb_connect() returns a connection object even on error,
  // and that object still has to be released.
  ~Impl() {
    if (ewmh_ok) xcb_ewmh_connection_wipe(&ewmh);
    if (c) xcb_disconnect(c);
  }
  // Errors of requests nobody waits on arrive as events; nothing here reads
  // events otherwise, so they are dropped before they pile up.
  void drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  }
  // Asks a question whose answer does not matter. The request flushes the output buffer, and its
  // reply proves that the server has processed everything sent before it.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  bool supports(xcb_atom_t what) {
    if (!ewmh_ok) return false;
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_supported_reply(&ewmh, xcb_ewmh_get_supported(&ewmh, screen_number), &atoms, nullptr))
      return false;
    // The search must finish before the wipe, because atoms.atoms points into the reply that the
    // wipe frees.
    const bool found = std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, what) != atoms.atoms + atoms.atoms_len;
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return found;
  }
  // `to` receives the event while `about` is the window named inside it; they differ when the root
  // window is asked about a client. With an empty mask the server delivers the event to the client
  // that created `to`.
  void client_message(xcb_window_t to, xcb_window_t about, xcb_atom_t type, std::uint32_t d0, std::uint32_t mask) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = about;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&ev));
  }
};

std::unique_ptr<X11Desktop> X11Desktop::open(EventLoop& loop, const char* display) {
  auto impl = std::make_unique<Impl>();
  impl->c = xcb_connect(display, &impl->screen_number);
  if (xcb_connection_has_error(impl->c)) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
  // Screens can only be stepped through in order: for screen 1 the iterator advances once. Running
  // out of screens leaves rem at 0, which the next check turns into a failure.
  for (int i = 0; i < impl->screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return nullptr;
  impl->root = it.data->root;
  impl->ewmh_ok = xcb_ewmh_init_atoms_replies(&impl->ewmh, xcb_ewmh_init_atoms(impl->c, &impl->ewmh), nullptr) != 0;
  impl->wm_protocols = intern(impl->c, "WM_PROTOCOLS");
  impl->wm_delete = intern(impl->c, "WM_DELETE_WINDOW");
  impl->wm_change_state = intern(impl->c, "WM_CHANGE_STATE");
  return std::unique_ptr<X11Desktop>(new X11Desktop(loop, std::move(impl)));
}

X11Desktop::X11Desktop(EventLoop& loop, std::unique_ptr<Impl> impl) : loop_(loop), impl_(std::move(impl)) {}

// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
X11Desktop::~X11Desktop() = default;

// The root window names a check window, and that window must name itself in the same property. The
// answer is asked for anew on each call, so a window manager may start or stop while the program
// runs.
bool X11Desktop::has_window_manager() {
  Impl& x = *impl_;
  if (!x.ewmh_ok) return false;
  xcb_window_t w = 0, again = 0;
  if (!xcb_ewmh_get_supporting_wm_check_reply(&x.ewmh, xcb_ewmh_get_supporting_wm_check(&x.ewmh, x.root), &w,
                                              nullptr))
    return false;
  // A check window left behind by a window manager that has gone does not count.
  if (!xcb_ewmh_get_supporting_wm_check_reply(&x.ewmh, xcb_ewmh_get_supporting_wm_check(&x.ewmh, w), &again,
                                              nullptr))
    return false;
  return w == again;
}

// An id that the server does not know yields an error instead of a reply, hence a null pointer and
// false. The answer is a snapshot: the window can vanish right after it.
bool X11Desktop::exists(WindowId w) {
  Impl& x = *impl_;
  Freed a(xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, static_cast<xcb_window_t>(w)), nullptr));
  x.drain();
  return static_cast<bool>(a);
}

std::string X11Desktop::title_of(WindowId id) {
  Impl& x = *impl_;
  const auto w = static_cast<xcb_window_t>(id);
  std::string title;
  xcb_ewmh_get_utf8_strings_reply_t u;
  // An EWMH name that is present but empty does not end the search; the ICCCM name is still tried.
  if (x.ewmh_ok && xcb_ewmh_get_wm_name_reply(&x.ewmh, xcb_ewmh_get_wm_name(&x.ewmh, w), &u, nullptr)) {
    title.assign(u.strings, u.strings_len);
    xcb_ewmh_get_utf8_strings_reply_wipe(&u);
    if (!title.empty()) return title;
  }
  xcb_icccm_get_text_property_reply_t t;
  if (xcb_icccm_get_wm_name_reply(x.c, xcb_icccm_get_wm_name(x.c, w), &t, nullptr)) {
    // The length is passed because the property need not end in a zero. The bytes are taken as
    // they are, without regard to the encoding the property declares.
    title.assign(t.name, static_cast<size_t>(t.name_len));
    xcb_icccm_get_text_property_reply_wipe(&t);
  }
  // Some programs count the terminating zero into the property.
  while (!title.empty() && title.back() == '\0') title.pop_back();
  return title;
}

std::vector<WindowId> X11Desktop::top_levels() {
  Impl& x = *impl_;
  x.drain();
  std::vector<xcb_window_t> candidates;  // back to front
  xcb_ewmh_get_windows_reply_t list;
  bool listed = false;
  if (x.ewmh_ok && has_window_manager() &&
      xcb_ewmh_get_client_list_stacking_reply(&x.ewmh, xcb_ewmh_get_client_list_stacking(&x.ewmh, x.screen_number),
                                              &list, nullptr)) {
    candidates.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    // An empty client list counts as no list, so the root window's children are tried as well.
    listed = !candidates.empty();
  }
  if (!listed) {
    Freed tree(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr));
    if (tree) {
      const xcb_window_t* kids = xcb_query_tree_children(tree.p);
      candidates.assign(kids, kids + xcb_query_tree_children_length(tree.p));
    }
  }
  std::vector<WindowId> shown, others;
  // Both sources list the lowest window first, so walking backwards gives front to back. With A
  // visible, B unmapped and C visible from back to front, `shown` becomes C, A and `others` B, and
  // the result is C, A, B.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    Freed a(xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, *it), nullptr));
    // Menus and tooltips are no program's top-level window.
    if (!a || a->override_redirect || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    if (title_of(*it).empty()) continue;
    (a->map_state == XCB_MAP_STATE_VIEWABLE ? shown : others).push_back(*it);
  }
  x.drain();
  shown.insert(shown.end(), others.begin(), others.end());
  return shown;
}

// Case counts here, unlike in find_prefix(). When several windows share the title, the first in
// top_levels() order wins, so a visible one beats a minimised one.
std::optional<WindowId> X11Desktop::find_exact(const std::string& title) {
  for (WindowId w : top_levels())
    if (title_of(w) == title) return w;
  return std::nullopt;
}

// An empty prefix fits any title and so picks the first window listed.
std::optional<WindowId> X11Desktop::find_prefix(const std::string& prefix) {
  for (WindowId w : top_levels())
    if (istarts(title_of(w), prefix)) return w;
  return std::nullopt;
}

// True means that the window existed and the requests were sent, not that it got the focus; a
// window manager may refuse.
bool X11Desktop::activate(WindowId id) {
  Impl& x = *impl_;
  if (!exists(id)) return false;
  const auto w = static_cast<xcb_window_t>(id);
  if (has_window_manager() && x.supports(x.ewmh._NET_ACTIVE_WINDOW)) {
    xcb_map_window(x.c, w);
    // The source type "other" marks the request as coming from a pager-like tool acting for the
    // user, not from the window's own application.
    xcb_ewmh_request_change_active_window(&x.ewmh, x.screen_number, w, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_NONE);
  } else {
    // No window manager: the station does its work. The window must be on
    // screen before it can take the focus.
    xcb_map_window(x.c, w);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x.sync();
    // Focusing a window that is not viewable is a Match error. Nobody waits for it here, so it
    // would only reach the event queue and be dropped.
    xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  }
  x.sync();
  x.drain();
  return true;
}

// Works in two passes: the first resolves every stroke to keycodes, the second types them. A key
// missing from the keyboard therefore fails the call before anything has been typed.
bool X11Desktop::send_keys(const std::string& keys, std::string* error) {
  Impl& x = *impl_;
  if (error) error->clear();
  const KeySequence seq = parse_key_sequence(keys);
  if (!seq.ok()) {
    if (error) *error = seq.error;
    return false;
  }
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(x.c, &xcb_test_id);
  if (!xtest || !xtest->present) {
    if (error) *error = "The X display cannot take typed keys (no XTEST extension)";
    return false;
  }
  // The table is ours to free, on the failing path inside the loop as well as after it; `setup`
  // belongs to the connection and must not be freed.
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(x.c);
  if (!syms) return false;
  const xcb_setup_t* setup = xcb_get_setup(x.c);
  // The key and whether Shift is needed for it; every key is looked up
  // before the first one is typed.
  auto lookup = [&](std::uint32_t keysym, bool& shifted) -> xcb_keycode_t {
    // Column 0 is the bare key and column 1 the same key with Shift. All keys are tried bare
    // first, so Shift is used only when no key gives the symbol without it. kc is an int because
    // max_keycode can be 255, where an 8-bit counter would wrap round and never end the loop.
    for (int col = 0; col < 2; ++col)
      for (int kc = setup->min_keycode; kc <= setup->max_keycode; ++kc)
        if (xcb_key_symbols_get_keysym(syms, static_cast<xcb_keycode_t>(kc), col) == keysym) {
          shifted = col == 1;
          return static_cast<xcb_keycode_t>(kc);
        }
    // Capital letters on keyboards that list only the small ones.
    if (keysym >= 'A' && keysym <= 'Z')
      for (int kc = setup->min_keycode; kc <= setup->max_keycode; ++kc)
        if (xcb_key_symbols_get_keysym(syms, static_cast<xcb_keycode_t>(kc), 0) == keysym + 32) {
          // For 'A' (65) the search was for 'a' (97), so the key found needs Shift to give the
          // capital.
          shifted = true;
          return static_cast<xcb_keycode_t>(kc);
        }
    // X keycodes start at 8, so 0 is free to mean "not found".
    return 0;
  };
  struct Typed {
    xcb_keycode_t key;
    bool shift, ctrl, alt;
  };
  std::vector<Typed> typed;
  bool unused = false;
  // A missing modifier is no error yet; it fails the call only if some stroke needs it.
  const xcb_keycode_t shift_kc = lookup(kShiftL, unused), ctrl_kc = lookup(kControlL, unused),
                      alt_kc = lookup(kAltL, unused);
  for (const KeyStroke& k : seq.strokes) {
    bool shifted = false;
    const xcb_keycode_t kc = lookup(k.keysym, shifted);
    if (!kc || ((k.shift || shifted) && !shift_kc) || (k.ctrl && !ctrl_kc) || (k.alt && !alt_kc)) {
      xcb_key_symbols_free(syms);
      if (error) *error = "Invalid key sequence \"" + keys + "\": a key is not on this display's keyboard";
      return false;
    }
    // Shift may be asked for by the stroke, by the key's column or by both; it is pressed once
    // either way.
    typed.push_back({kc, k.shift || shifted, k.ctrl, k.alt});
  }
  xcb_key_symbols_free(syms);
  // XTEST reads the time field as a delay, and XCB_CURRENT_TIME is 0, so the key acts at once.
  auto fake = [&](std::uint8_t type, xcb_keycode_t kc) {
    xcb_test_fake_input(x.c, type, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  // Modifiers enclose the key and are released in reverse: Shift+Ctrl+key goes Shift down, Ctrl
  // down, key down, key up, Ctrl up, Shift up. Releasing them after each stroke keeps them from
  // changing the next one.
  for (const Typed& t : typed) {
    if (t.shift) fake(XCB_KEY_PRESS, shift_kc);
    if (t.ctrl) fake(XCB_KEY_PRESS, ctrl_kc);
    if (t.alt) fake(XCB_KEY_PRESS, alt_kc);
    fake(XCB_KEY_PRESS, t.key);
    fake(XCB_KEY_RELEASE, t.key);
    if (t.alt) fake(XCB_KEY_RELEASE, alt_kc);
    if (t.ctrl) fake(XCB_KEY_RELEASE, ctrl_kc);
    if (t.shift) fake(XCB_KEY_RELEASE, shift_kc);
  }
  // A round trip: the server has handled every fake key before this returns.
  x.sync();
  x.drain();
  return true;
}

// Even with `wait` the window may still be there on return, since a program can refuse or be slow;
// callers who must know ask exists().
void X11Desktop::close_window(WindowId id, bool wait) {
  Impl& x = *impl_;
  if (!exists(id)) return;
  const auto w = static_cast<xcb_window_t>(id);
  if (has_window_manager() && x.supports(x.ewmh._NET_CLOSE_WINDOW)) {
    xcb_ewmh_request_close_window(&x.ewmh, x.screen_number, w, XCB_CURRENT_TIME, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
  } else {
    bool polite = false;
    xcb_icccm_get_wm_protocols_reply_t p;
    if (xcb_icccm_get_wm_protocols_reply(x.c, xcb_icccm_get_wm_protocols(x.c, w, x.wm_protocols), &p, nullptr)) {
      // A window without the WM_PROTOCOLS property leaves `polite` false and so takes the
      // xcb_kill_client() path, which ends all windows of that client, not just this one.
      polite = std::find(p.atoms, p.atoms + p.atoms_len, x.wm_delete) != p.atoms + p.atoms_len;
      xcb_icccm_get_wm_protocols_reply_wipe(&p);
    }
    // A window that takes no close request is ended the way a window manager
    // ends it: its program's connection is closed.
    if (polite) x.client_message(w, w, x.wm_protocols, x.wm_delete, XCB_EVENT_MASK_NO_EVENT);
    else xcb_kill_client(x.c, w);
  }
  x.sync();
  x.drain();
  if (!wait) return;
  // With the default of 5000 ms this makes at most 100 sleeps of 50 ms. Only the sleeps are
  // counted, not the time spent in exists().
  for (int waited = 0; waited < close_wait_ms && exists(id); waited += 50) loop_.sleep(50);
}

void X11Desktop::minimize(WindowId id) {
  Impl& x = *impl_;
  if (!exists(id)) return;
  const auto w = static_cast<xcb_window_t>(id);
  // ICCCM has the client message sent to the root window with both substructure bits set, which is
  // how it reaches the window manager. Without one the window is just unmapped, and top_levels()
  // then lists it after the visible ones.
  if (has_window_manager())
    x.client_message(x.root, w, x.wm_change_state, kIconicState,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  else
    xcb_unmap_window(x.c, w);
  x.sync();
  x.drain();
}

// Removes the window and its children without asking the program, whose connection stays open;
// close_window() is the way that lets it react.
void X11Desktop::destroy_window(WindowId id) {
  Impl& x = *impl_;
  if (!exists(id)) return;
  xcb_destroy_window(x.c, static_cast<xcb_window_t>(id));
  x.sync();
  x.drain();
}

// The minimised and normal states return at once because the methods they call sync and drain
// themselves. The other two do not check exists(): a stale id only causes errors that the shared
// ending drops.
void X11Desktop::apply(WindowId id, ShowState state) {
  Impl& x = *impl_;
  const auto w = static_cast<xcb_window_t>(id);
  switch (state) {
    case ShowState::minimized: minimize(id); return;
    case ShowState::normal: activate(id); return;
    case ShowState::hidden: xcb_unmap_window(x.c, w); break;
    // Shows and raises the window like the direct path of activate(), but leaves out the focus
    // request.
    case ShowState::no_activate: {
      xcb_map_window(x.c, w);
      const std::uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(x.c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      break;
    }
  }
  x.sync();
  x.drain();
}

// Does not search at once: the first look comes with a timer tick, about 100 ms later. The entry
// lapses after 10 seconds. One timer, made on first use, serves all entries.
void X11Desktop::show_when_found(const std::string& title, ShowState state) {
  pending_.push_back({title, state, loop_.now_ms() + 10000});
  if (!pending_timer_) {
    pending_timer_ = loop_.create_timer([this] { poll_pending(); });
    pending_timer_->set_interval(100);
  }
  pending_timer_->set_enabled(true);
}

void X11Desktop::poll_pending() {
  const std::int64_t now = loop_.now_ms();
  std::vector<Pending> still;
  for (const Pending& p : pending_) {
    // The search comes before the deadline check, so an entry gets a last try on the first tick
    // after its time is up. A match is applied once and the entry dropped.
    if (auto w = find_exact(p.title)) apply(*w, p.state);
    else if (now < p.until_ms) still.push_back(p);
  }
  pending_ = std::move(still);
  // The timer is switched off, not destroyed, because this runs inside its own callback; the next
  // show_when_found() switches it on again.
  if (pending_.empty()) pending_timer_->set_enabled(false);
}

}  // namespace orvexa
