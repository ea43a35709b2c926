/*
 * Builds the station window and carries it from start-up to close. FormShow sets the defaults,
 * finds the installation's users and restores the saved state. It then calls dir_set, which closes
 * and opens the user's tables around global_set and global_apply: the first reads the settings,
 * the second fits pages, buttons and devices to them. The console holds references to settings_
 * and session_, so a change made here reaches it without a call. FormClose writes the state back,
 * and a failed write ends the closing steps there.
 */
#include "station/form1.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "chart/generator_file.h"
#include "core/settings.h"
#include "core/texts.h"
#include "devices/gxr/link.h"
#include "devices/registry.h"
#include "platform/text.h"
#include "station/installation.h"

namespace orvexa {

using namespace texts;

// Members are built in the order the class declares them, not the order of this list, which
// matters for parts that take other parts, such as gxr_panel with console and gxrcontrol. The
// callbacks capture this and read the controls at the time of the call, so a box ticked later is
// seen.
TForm1::TForm1(Edition edition, Services services, chart::ChartTables& chart_tables, devices::Devices devices,
               RecordsLink* records)
    : svc(services),
      tables(chart_tables),
      dev(devices),
      console(edition, settings_, session_, {bu_density, bu_kvp, bu_expose}, [this](std::string_view f) { return tech_field(f); },
              devices.gxr, devices.portable, services.loop, services.dialogs),
      gxrcontrol(settings_, session_, devices.gxr, services.processes, services.loop),
      gxr_panel(console, gxrcontrol),
      portable_exposure(edition, settings_, session_, devices.portable, devices.camera, services.loop, bu_expose),
      import(edition, services, settings_, session_, devices.scanner,
             {.tech_ed = [this] { tech_ed(); },
              .close_main = [this] { if (close_main) close_main(); },
              .show = [this](const ImportPipeline::View& v) { show_import(v); },
              .plate_delivered = [this] { plate_delivered(); },
              .kodak_delivered = [this] { kodak_delivered(); },
              .process_images = [this] { return cb_ijon.checked; },
              .process_video = [this] { return cb_flproc.checked; },
              .result_made = [this](const std::string& n, const std::string& r, const std::string& d) {
                result_made(n, r, d);
              },
              .result_exported = [this](const std::string& n) { review.result_exported(n); }}),
      pacs(svc),
      review(edition, services, session_),
      edition_(edition),
      records_(records) {
  dev.gxr.set_report_handler([this](std::span<const std::uint8_t> d) { gxr_serverUDPRead(d); });
  // Each notice overwrites the one before, so repeated datagrams leave one line of text instead of
  // a message box apiece.
  dev.gxr.set_stranger_handler([this](std::uint16_t port) {
    generator_notice = "Ignored datagrams from port " + std::to_string(port) + ": not the GXR interface program";
  });
  dev.gxr.set_flood_handler([this](std::uint64_t dropped) {
    generator_notice = "GXR: " + std::to_string(dropped) + " reports dropped (too many at once)";
  });
  // The camera tools and the dental sensor fail on their own time; the window says so.
  dev.camera.set_fault_handler([this](const Status& st) { show_error(st.text); });
  dev.dental.set_fault_handler([this](const Status& st) { show_error(st.text); });
  review.on_fault = [this](const Status& st) { tell(st); };
  tables.te_pick = [this] { te_pick(); };
  tables.pick_on = [this] { return session_.pick_on; };
  // Built afresh on each call, so the tables get the settings of the user now selected, not those
  // at construction.
  tables.gate = [this] {
    chart::GateContext ctx;
    ctx.gen_unit = settings_.gen_unit;
    ctx.mas_mode = settings_.mas_mode;
    ctx.time_unit = settings_.time_unit;
    ctx.capdevice = settings_.capdevice;
    return ctx;
  };
  window.caption = kAppTitle;
  bu_density.sections = {"-3", "-2", "-1", "0", "+1", "+2", "+3"};
  bu_density.widths.assign(7, 34);
  // Index 3 is the "0" of the seven density steps; FormShow puts it back there.
  bu_density.item_index = 3;
  bu_kvp.sections = {"-10", "-8", "-6", "-4", "-2", "0", "+2", "+4", "+6", "+8", "+10"};
  // Eleven sections in steps of 2 kVp. FormResizer1PostResize repeats the base widths 22 and 24,
  // so a change here needs the same change there.
  bu_kvp.widths.assign(11, 22);
  bu_kvp.widths.back() = 24;
  // A station without a saved adjustment sends the chart's own kVp.
  bu_kvp.item_index = Console::kNoKvpOffset;
  cb_ijon.caption = kImageEnhancementOn;
  show_import(import.view());
  // The edit and the slider have to start on the same figure, because cr_scan writes the voltage
  // from the edit's text.
  ed_adjvolt.text = "750";
  sl_adjvolt = SliderModel{300, 1250, 10, 750};
  la_time.caption = settings_.time_unit;
  // The index of a page counts, not its caption: global_apply shows 0 for CR and 1 for DR. Index 2
  // is fluoroscopy in the records edition and the flat-panel page in the station edition. The
  // earlier edition has no page 2, and global_apply never selects it there.
  if (edition_ == Edition::records)
    nb_mode.pages = {{"CR", true}, {"DR", true}, {"Flouro", true}};
  else if (edition_ == Edition::earlier)
    nb_mode.pages = {{"CR", true}, {"DR", true}};
  else
    nb_mode.pages = {{"CR", true}, {"DR", true}, {"DR", true}};
  // Indexed by the scanner type's page number, so the order must match the scanner registry. The
  // captions are starting values: global_apply can replace one for a scanner that brings its own.
  nb_cr.pages = {{"AllPro", true}, {"Orex", true}, {"Kodak", true}, {"AllPro 3", true}, {"AllPro", true}};
  gb_adjvolt.caption = kScannerPlateVoltage;
  bu_expose.caption = "E&xpose";
  bu_expose.visible = false;
  bu_view.caption = "View Images";
  bu_view.visible = edition_ != Edition::station;
  if (edition_ == Edition::records) {
    gr_tech.titles = {"CM", "kVp", "mAs"};
    gr_tech.widths = {48, 36, 48};
  } else {
    gr_tech.titles = {"CM", "kVp", "mAs", "Updated"};
    gr_tech.widths = {44, 37, 42, edition_ == Edition::earlier ? 46 : 50};
  }
  la_kv.caption = "kVp";
  la_ma.caption = "mA";
  la_mas.caption = "mAs";
  im_orvex.width = 60;
  im_orvex.height = 60;
  cr_sclabel.caption = "Scanning";
  cr_sclabel.visible = false;
  // Creates the ti_crscan timer, which cr_scan and bu_crdoneClick use without a null check.
  cr_scan_setup();
  cb_flproc.caption = "Process Captured Video";
  bu_flview.caption = "View Live Video";
  bu_flcap.caption = "Capture Live Video";
  cb_flproc.visible = edition_ == Edition::records;
}

TForm1::~TForm1() {
  dev.gxr.set_report_handler(nullptr);
  dev.camera.set_fault_handler(nullptr);
  dev.dental.set_fault_handler(nullptr);
  // The tables are handed in from outside, and these callbacks read session_ and settings_, which
  // end with the window.
  tables.te_pick = nullptr;
  tables.pick_on = nullptr;
  tables.gate = nullptr;
}

// The orvexa:: is needed: inside the class the bare name finds this method, which takes no
// arguments.
std::string TForm1::installation_folder() const { return orvexa::installation_folder(svc.files, edition_); }

void TForm1::show_error(const std::string& text) { svc.dialogs.show_message(text); }

// An ok status shows nothing, so callers can pass a result straight in without testing it.
void TForm1::tell(const Status& st) {
  if (!st) show_error(st.text);
}

void TForm1::start_pacs() {
  tell(pacs.start(session_.inst_dir));
  // Runs whether or not the start succeeded, with what pacs reports after the attempt.
  review.configure(pacs.configured(), pacs.review_before_sending());
}

// Fills the exposure record from what the window shows when the result arrives: user, species,
// region, size, kVp and mAs are read from the session and the controls, and the receptor from the
// delivered file's name.
void TForm1::result_made(const std::string& name, const std::string& result, const std::string& delivered) {
  ExposureRecord r;
  const std::tm t = import.local_now();
  // The stamp takes 19 characters and a terminating null, so 32 is enough; strftime leaves the
  // buffer's contents unspecified when the text does not fit.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
  r.time = stamp;
  r.user = session_.user_name;
  r.species = cb_species.text();
  r.region = cb_region.text();
  r.size = tech_size();
  // The receptor as the calibration file names it: the delivered image's type.
  const auto dot = delivered.rfind('.');
  // Takes what follows the last dot: "a.b.jpg" gives "JPG", and a name without a dot gives an
  // empty receptor.
  r.receptor = dot == std::string::npos ? std::string() : to_upper(delivered.substr(dot + 1));
  r.kvp = trim(pa_kv.caption);
  r.mas = trim(pa_mas.caption);
  review.result_made(name, result, std::move(r));
}

// Gives an empty string for a missing file, an unreadable one and an empty one alike; of these,
// the unreadable file is the one the operator is told about.
std::string TForm1::read_first_line(const std::string& path) {
  std::string err;
  auto content = svc.files.read_if_present(path, &err);
  if (!content) {
    if (!err.empty()) show_error(err);
    return {};
  }
  auto lines = split_lines(*content);
  return lines.empty() ? std::string() : lines.front();
}

void TForm1::FormCreate() {
  window.width = kDesignWidth;
  window.height = kDesignHeight;
  import.start();  // the start-up clean-up, one second after creation
  if (edition_ == Edition::earlier) return;  // the earlier build only sizes the window here
  if (edition_ == Edition::station) session_.inst_dir = installation_folder();
  session_.cam_tab = false;
  dev.camera.begin(session_.inst_dir);
  // FormResize does nothing before this is set, except in the earlier edition, which has already
  // returned above.
  resize_ok_ = true;
  // AppHookFunc turns the capture programs' messages away until this is set, and again once
  // FormDestroy clears it.
  hook_installed = true;
}

// FormShow calls this before it reads a state or settings file, so what is read afterwards stands.
// A change of user does not come through here; global_set resets a shorter list of its own.
void TForm1::reset_defaults() {
  session_.pick_on = false;
  session_.scan_source = ScanSource::normal;
  settings_.autoclose = false;
  settings_.invert = false;
  settings_.expand = "1";
  settings_.rotate = "0";
  settings_.fliph = false;
  settings_.flipv = false;
  settings_.dental = false;
  settings_.miniv_present = false;
  settings_.cr_present = false;
  settings_.cr_new = false;
  settings_.cr_type = devices::kDefaultScanner;
  settings_.cr_minfile = 0;
  settings_.dr_present = false;
  session_.cam_tab = false;
  settings_.eq_present = false;
  settings_.eq_comno = "0";
  settings_.eq_cdelay = 1500;
  settings_.cr_delay = 1000;
  settings_.dr_delay = 1000;
  settings_.tc_edit = false;
  settings_.tc_confirm = false;
  gxrcontrol.reset();
  settings_.gxr_on = false;
  settings_.gxr_showerr = false;
  settings_.gxr_expbutton = false;
  if (edition_ == Edition::records) settings_.clinic_name = "Not entered";
}

// The order matters: defaults first, then the list of users and the saved state, then dir_set for
// the chosen user, and last the saved selection, which needs that user's tables open. showing_
// stays true for the whole run and changes how dir_set treats unreadable settings.
void TForm1::FormShow() {
  showing_ = true;
  // A clean-up message would cover the start-up questions: the clean-up
  // waits until they are answered.
  const bool cleanup_due = import.hold_start();
  if (edition_ == Edition::station) {
    window.width = 537;
    window.height = 411;
  } else {
    window.width = kDesignWidth;
    window.height = kDesignHeight;
    session_.inst_dir = installation_folder();
  }
  reset_defaults();
  pa_expstatus.visible = false;
  bu_density.item_index = 3;
  // Holds until dir_set takes the name from cb_user; without any user it stays.
  session_.user_name = kFirstUser;
  cb_user.clear();

  if (edition_ != Edition::records)
    session_.ij_dir = svc.files.file_exists(kImageJPrgsMarker) ? kImageJPrgs : kImageJDefault;

  cb_user.items = user_folders(svc.files, session_.inst_dir);
  // Comes before the saved state is read, so that a user chosen from that state is not overwritten
  // by the first in the list.
  if (!cb_user.items.empty()) cb_user.item_index = 0;

  const std::string lastuser = session_.inst_dir + "\\" + kLastUser;
  // A state file that is there but cannot be read (a FIFO, too large) is
  // told and the defaults stay; a folder in its place is told once, by
  // tell_unsaved_state, since the state could not be kept there either.
  std::string state_err;
  if (auto content = svc.files.read_if_present(lastuser, &state_err)) read_lastuser(*content);
  else if (!state_err.empty() && !svc.files.folder_exists(lastuser)) show_error(state_err);

  gage_progress.position = 0;

  // Without its folder there is no user to choose, no place for the state
  // and no import folder to watch: said once, with how to lay one out.
  const bool installed = svc.files.folder_exists(session_.inst_dir);
  if (!installed) tell_no_installation();

  if (edition_ == Edition::records && installed) records_open();
  // The question is put only when the list is empty and the folder exists. On success
  // offer_first_user has also selected the new user, so dir_set finds a name in cb_user.
  bool have_user = !cb_user.items.empty() || (installed && offer_first_user());
  // Leaves the technique out because the saved selection is read further down; the records edition
  // calls te_set after that.
  if (have_user) dir_set(false);

  gen_files_enum();
  sp_set();
  re_set();

  if (have_user) {
    const std::string lastset = user_folder() + "\\" + kLastSet;
    if (auto content = svc.files.read_if_present(lastset, &state_err)) read_lastset(*content);
    else if (!state_err.empty() && !svc.files.folder_exists(lastset)) show_error(state_err);
    session_.pick_on = true;
  }

  if (edition_ == Edition::records) {
    te_set();
    records_restore();
  }

  // Needs inst_dir, since the port can come from a file there, and is set before gxr_init below
  // brings the generator link into use.
  dev.gxr.set_interface_port(gxr_sender_port());
  import.follow_scripts(follow_scripts_setting());
  if (edition_ == Edition::station && settings_.dr_present && settings_.gxr_on) {
    pa_expstatus.visible = true;
    gxr_panel.lamps_idle();
    gxr_init();
  }
  if (installed) tell_unsaved_state();
  start_pacs();
  // From here on, settings that cannot be read send dir_set back to the previous user instead of
  // on with the defaults.
  showing_ = false;
  // Starts the clean-up again only if one was pending when it was held and there is an
  // installation to clean.
  if (cleanup_due && installed) import.start();
}

// Names the folder twice, as the station knows it and as the host path it maps to, since the
// command is run outside the station. The station edition's command takes no --edition.
void TForm1::tell_no_installation() {
  const char* init = edition_ == Edition::records   ? "orvexa-admin --edition records init"
                     : edition_ == Edition::earlier ? "orvexa-admin --edition earlier init"
                                                    : "orvexa-admin init";
  const std::string text = std::string(kNoInstallationPrefix) + session_.inst_dir + " (" +
                           svc.files.paths().host(session_.inst_dir).string() + ")" + kNoInstallationMake + init +
                           kNoInstallationEnd;
  svc.dialogs.message_box(kNoInstallationCaption, text, MsgKind::error, MsgButtons::ok);
}

// The state files are written only at close; a root that cannot take them
// (read-only, or something else in their place) is told now, while the
// operator can still do something about it.
void TForm1::tell_unsaved_state() {
  Status st = svc.files.can_write(session_.inst_dir + "\\" + kLastUser);
  // Tried only when the first check passed, so at most one message appears, about the first file
  // that cannot be written.
  if (st && !session_.user_name.empty() && svc.files.folder_exists(user_folder()))
    st = svc.files.can_write(user_folder() + "\\" + kLastSet);
  if (!st) show_error(kStateNotSavedPrefix + st.text + kStateNotSavedEnd);
}

// Looks up a key whose value stands on the line after it, and returns that value trimmed. The
// first match wins. A missing file or key gives nothing without a message, so the caller can use
// its default; an unreadable file is told and also gives nothing.
std::optional<std::string> TForm1::installation_setting(const char* file, const char* wanted) {
  std::string err;
  const auto content = svc.files.read_if_present(session_.inst_dir + "\\" + file, &err);
  if (!content) {
    if (!err.empty()) show_error(err);
    return std::nullopt;
  }
  const auto lines = split_lines(*content);
  // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
  // file. It also keeps a key on the last line, which has no value, from being read past the end.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::string key;
    if (parse_key_line(lines[i], key) && key == wanted) return trim(lines[i + 1]);
  }
  return std::nullopt;
}

// A missing setting gives the default port silently; one that is no port number gives the same
// default but is told.
std::uint16_t TForm1::gxr_sender_port() {
  const auto v = installation_setting(texts::kGxrSettingsFile, "SENDER_PORT");
  if (!v) return devices::kGxrInterfacePort;
  // The range is checked before the cast, which would otherwise turn 70000 into port 4464.
  if (const auto port = whole_number(*v); port && *port >= 1 && *port <= 65535)
    return static_cast<std::uint16_t>(*port);
  show_error("\"" + *v + "\" in " + texts::kGxrSettingsFile + " is not a port number; reports are taken from port " +
             std::to_string(devices::kGxrInterfacePort) + ".");
  return devices::kGxrInterfacePort;
}

// No setting and the "off" word both mean false without a message, and case is ignored. Any other
// text is told and counts as false, so a misspelling never switches the feature on.
bool TForm1::follow_scripts_setting() {
  const auto v = installation_setting(texts::kImportSettingsFile, texts::kFollowScriptsKey);
  if (!v || iequals(*v, kYesNo.off)) return false;
  if (iequals(*v, kYesNo.on)) return true;
  show_error("\"" + *v + "\" in " + texts::kImportSettingsFile +
             " is neither YES nor NO; the image jobs keep their fixed waits.");
  return false;
}

// An installation without a user folder cannot select anything; rather than
// a silent empty list, offer the first user with default settings.
bool TForm1::offer_first_user() {
  const std::string text = std::string(kNoUserPrefix) + session_.inst_dir + kNoUserQuestion;
  if (svc.dialogs.message_box(kNoUserCaption, text, MsgKind::confirmation, MsgButtons::yes_no) !=
      MsgResult::yes)
    return false;
  if (auto st = create_user(svc.files, session_.inst_dir, kFirstUser, edition_); !st) {
    show_error(st.text);
    return false;
  }
  // Read again from disk so the list shows what create_user made. The selection is needed because
  // dir_set takes the user from cb_user.
  cb_user.items = user_folders(svc.files, session_.inst_dir);
  cb_user.select(kFirstUser);
  return true;
}

// Switches to the user chosen in cb_user. The old name is kept so that a failed switch can go back
// to it. with_technique is false at start-up, where the saved selection has yet to be read.
void TForm1::dir_set(bool with_technique) {
  const std::string previous = session_.user_name;
  // The open tables belong to the previous user, so they are closed before the session's user name
  // changes.
  tables_close();
  session_.user_name = cb_user.text();

  const bool records = edition_ == Edition::records;
  if (records) {
    // The records edition opens its tables before the settings are read, so the way back to the
    // previous user below has to close and reopen them. The other editions open theirs once the
    // user is settled.
    tables_open();
    session_.pick_on = false;
  }
  if (!global_set()) {
    if (showing_) {
      // Start-up goes on with the defaults, so the station is usable and the
      // operator can repair the settings from the setup window.
      global_apply(previous_device_, false);
    } else if (!previous.empty() && previous != session_.user_name && cb_user.select(previous)) {
      // A user switch that cannot read the new settings returns to the user
      // the station had, with that user's settings and tables.
      session_.user_name = previous;
      if (records) tables_close();
      // If the previous user's settings cannot be read either, the station goes on with the
      // defaults; each failed read has shown its own message.
      if (!global_set()) global_apply(previous_device_, false);
      if (records) tables_open();
    }
  }
  if (!records) tables_open();
  // The tables ask for this flag through their pick_on callback. It is off while sp_set and re_set
  // run, and te_set is then called directly where the technique is wanted.
  session_.pick_on = false;
  sp_set();
  re_set();
  session_.pick_on = true;
  if (with_technique) te_set();
}

void TForm1::cb_userSelect() { dir_set(true); }

void TForm1::im_orvexClick() {
  if (show_setup_modal) show_setup_modal();
}

void TForm1::bu_viewClick() {
  if (close_main) close_main();
}

// Puts the per-user settings back to their starting values, so nothing from the previous user
// carries over, then reads this user's file and applies it. On false the error has been shown but
// nothing applied, and the caller must decide what to apply.
bool TForm1::global_set() {
  settings_.time_unit = "msec";
  settings_.mas_mode = false;
  // "NOTSET" marks a device nobody has named. Without a saved device and without one in the
  // settings, global_apply puts the default camera in capdevice, finds it different from "NOTSET"
  // and calls nikon_fset.
  previous_device_ = "NOTSET";
  settings_.capdevice = "NOTSET";
  settings_.histo_black = "0";
  settings_.histo_white = "0";
  settings_.skin_name = kDefaultTheme;
  const std::string capdev = session_.inst_dir + "\\" + kCapDev;
  if (svc.files.exists(capdev)) previous_device_ = read_first_line(capdev);
  bu_expose.visible = false;

  const auto content = svc.files.read(settings_path());
  if (!content) {
    show_error(content.text());
    return false;
  }
  SettingsRead r = read_settings(*content, edition_, settings_);
  global_apply(previous_device_, r.show_expose);
  return true;
}

// Brings pages, buttons and devices into line with settings_. It also runs after a failed read,
// with defaults in place, so it must not rely on the file having been read.
void TForm1::global_apply(const std::string& previous_device, bool show_expose) {
  // Only ever shows the button: global_set has hidden it beforehand, so false leaves it hidden.
  if (show_expose) bu_expose.visible = true;
  session_.cr_res = "H";
  // Must come before the comparison below, which needs the real device name and not the marker.
  if (settings_.capdevice == "NOTSET") settings_.capdevice = devices::kDefaultCamera;
  if (previous_device != settings_.capdevice || dev.camera.stray_modules(settings_, session_)) nikon_fset();
  if (edition_ != Edition::earlier) svc.themes.apply(settings_.skin_name);
  // Set first for every user, since a scanner below may redirect it to the images folder; without
  // this the previous user's folder would stay.
  session_.chkraw_folder = kImportDir;

  // Everything is hidden first because show_select adds pages one at a time, and the previous
  // user's may still be showing.
  nb_mode.hide_all();
  nb_cr.hide_all();
  // Undoes a caption that an earlier scanner type may have put on this page.
  nb_cr.pages[1].caption = "Orex";
  if (settings_.cr_present) {
    nb_mode.show_select(0);
    gb_adjvolt.visible = false;
    const devices::ScannerType* t = devices::find_scanner(settings_.cr_type);
    // A type that is unknown, or not listed for this edition, shows the CR page with no scanner
    // page on it.
    if (t && t->listed.has(edition_)) {
      nb_cr.show_select(t->page);
      if (t->page_caption) nb_cr.pages[static_cast<size_t>(t->page)].caption = t->page_caption;
      // Without the images folder the import folder set above stays in use.
      if (t->delivers_to_images && svc.files.folder_exists(kImagesDir)) session_.chkraw_folder = kImagesDir;
      if (t->plate_voltage && settings_.adjvolt.value_or(false)) gb_adjvolt.visible = true;
    }
  }

  session_.cam_tab = false;
  if (settings_.dr_present) {
    // A camera shows page 1 and sets cam_tab, which FormActivate tests before it activates the
    // camera. A panel outside the station edition shows page 1 without cam_tab. A panel in the
    // station edition shows page 2 and has its capture program started.
    const bool panel = devices::is_panel(settings_.capdevice);
    if (!panel || edition_ != Edition::station) {
      nb_mode.show_select(1);
      if (!panel) session_.cam_tab = true;
    } else {
      nb_mode.show_select(2);
      dev.panels.start(settings_.capdevice, session_.inst_dir);
    }
  }
  if (edition_ == Edition::records && settings_.flouro) nb_mode.show_select(2);

  if (edition_ == Edition::station) {
    if (settings_.miniv_present) miniv_start();
    else miniv_end();
  }
  if (settings_.gen_unit == devices::kPortableUnit) settings_.mas_mode = true;
  la_time.caption = settings_.time_unit;

  // Any other named unit may have a generator file, whose values override the settings. A file
  // without a time unit leaves the settings' own, and has_mas can turn mas_mode on but never off.
  // The label is then set again, because the unit may have changed since the line above.
  if (settings_.gen_unit != devices::kGxrUnit && settings_.gen_unit != devices::kPortableUnit) {
    const std::string dis = chart::generator_file_path(session_.inst_dir, settings_.gen_unit);
    if (!settings_.gen_unit.empty() && svc.files.exists(dis)) {
      if (const auto content = svc.files.read(dis)) {
        const chart::GeneratorFile g = chart::parse_generator_file(*content);
        if (!g.time_unit.empty()) settings_.time_unit = g.time_unit;
        if (g.has_mas) settings_.mas_mode = true;
      } else {
        show_error(content.text());
      }
      la_time.caption = settings_.time_unit;
    }
  }
}

void TForm1::gen_files_enum() { session_.gen_unit_files = chart::find_generator_files(svc.files, session_.inst_dir); }

void TForm1::FormActivate() {
  if (edition_ != Edition::records) {
    if (session_.cam_tab && dev.camera.activate()) nikon_send();
    session_.inst_dir = installation_folder();
    // The presence of this file is what asks for tech_update, checked each time the window is
    // activated.
    if (svc.files.exists(session_.inst_dir + "\\" + kTechnu)) tech_update();
  }
  // All four are hidden first, since the generator may have changed since the last activation. The
  // GXR generator takes precedence: with both flags set, kV, mA and time appear, and mAs stays
  // hidden.
  sp_kV.visible = sp_ma.visible = sp_time.visible = sp_mas.visible = false;
  if (settings_.gxr_on) {
    sp_kV.visible = sp_ma.visible = sp_time.visible = true;
  } else if (settings_.eq_present) {
    sp_kV.visible = sp_mas.visible = true;
  }
}

// Stops pacs and the review before the state is written. Ending the miniv part and removing
// finished raw files come last, so they run only when no write has failed.
void TForm1::FormClose() {
  pacs.stop();
  review.close();
  if (records_) records_->records_close();
  // Without an installation (told at start) there is no place for the state.
  const bool installed = svc.files.folder_exists(session_.inst_dir);
  Status st;
  if (installed) st = svc.files.write_atomic(session_.inst_dir + "\\" + kLastUser, lastuser_text());
  if (!st) {
    show_error(st.text);
    return;
  }
  // Tables that could not be opened (a broken or missing file) give no
  // selection: the remembered one is kept for when they are repaired.
  const bool chart_open = tables.species.active() && tables.regions.active() && tables.tech.active();
  if (!session_.user_name.empty() && chart_open && svc.files.folder_exists(user_folder())) {
    st = svc.files.write_atomic(user_folder() + "\\" + kLastSet, lastset_text());
    if (!st) {
      show_error(st.text);
      return;
    }
  }
  if (edition_ != Edition::earlier) miniv_end();
  if (settings_.cr_present) import.remove_finished_raw_files();
}

void TForm1::FormDestroy() {
  // Cleared before the notices are dropped, so a late message cannot open a new box.
  hook_installed = false;
  for (PanelNotice& n : panel_notices_) n = {};  // their boxes close with the window
  // Only the station edition starts panel programs, in global_apply, so only it has any to stop.
  if (edition_ != Edition::station) return;
  dev.panels.stop_all();
}

void TForm1::FormResize() {
  if (edition_ != Edition::earlier && !resize_ok_) return;
  // The factors never fall below 1: a window smaller than the design size keeps the design's
  // widths and font.
  const double h = std::max(1.0, static_cast<double>(window.width) / kDesignWidth);
  const double v = std::max(1.0, static_cast<double>(window.height) / kDesignHeight);
  // The smaller factor decides, so the text fits both ways: twice the width and 1.5 times the
  // height give 8 * 1.5 = 12 points. The cap of 48 is reached at factor 6.
  window.font_points = std::clamp(static_cast<int>(std::lround(8 * std::min(h, v))), 8, 48);
  for (Resized c : {Resized::gr_tech, Resized::bu_density, Resized::bu_kvp, Resized::im_orvex})
    FormResizer1PostResize(c, h, v);
}

// Scales from fixed base sizes and not from the current ones, so repeated resizing does not build
// up. At a factor of 1.5 the four technique columns become 66, 48, 66 and 75.
void TForm1::FormResizer1PostResize(Resized control, double hs, double vs) {
  auto scaled = [](int n, double s) { return static_cast<int>(std::lround(n * s)); };
  switch (control) {
    case Resized::gr_tech: {
      const int base[] = {44, 32, 44, 50};
      // Bounded by both counts, because the records edition has three columns and the base list
      // four.
      for (size_t i = 0; i < gr_tech.widths.size() && i < 4; ++i) gr_tech.widths[i] = scaled(base[i], hs);
      break;
    }
    case Resized::bu_density:
      for (auto& w : bu_density.widths) w = scaled(34, hs);
      break;
    case Resized::bu_kvp:
      for (auto& w : bu_kvp.widths) w = scaled(22, hs);
      // The last section has its own base of 24. The check is needed because back() on an empty
      // list is undefined.
      if (!bu_kvp.widths.empty()) bu_kvp.widths.back() = scaled(24, hs);
      break;
    case Resized::im_orvex:
      // Each side follows its own factor, so 60 by 60 becomes 120 wide and 90 high at factors of 2
      // and 1.5.
      im_orvex.height = scaled(60, vs);
      im_orvex.width = scaled(60, hs);
      break;
  }
}

// Called by the import through its show callback, and once by the constructor so that the bar and
// labels start from the import's own state.
void TForm1::show_import(const ImportPipeline::View& v) {
  gage_progress.position = v.progress;
  la_fname.caption = v.now;
  la_last.caption = v.last;
}

}  // namespace orvexa
