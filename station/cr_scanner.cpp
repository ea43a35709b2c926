// The CR page: the ScanX scanners driven by menu keys typed into their
// program, its plate voltage, the Kodak and Orex/Idexx programs started as
// the registry describes them, and the scanning indicator.

#include <algorithm>
#include <cmath>

#include "core/texts.h"
#include "devices/drtech.h"
#include "devices/registry.h"
#include "devices/scanner_control.h"
#include "platform/text.h"
#include "station/form1.h"

namespace orvexa {

namespace {

constexpr const char* kPanelOnSound = "beep-02.wav";
constexpr std::int64_t kBeepGapMs = 500;
// The message list keeps the newest lines: a program that posts without
// end must not grow it without end.
constexpr std::size_t kMemoLines = 1000;

}  // namespace

void TForm1::cr_scan_setup() {
  const bool records = edition_ == Edition::records;
  bu_crhi.caption = records ? "Start Hi-Res Scan" : "Hi-Res Scan";
  bu_crlo.caption = records ? "Start Lo-Res Scan" : "Lo-Res Scan";
  bu_crerase.caption = "Erase";
  bu_crn_vh.caption = "Very Hi-Res Scan";
  bu_crn_h.caption = "Hi-Res Scan";
  bu_crn_m.caption = "Med-Res Scan";
  bu_crn_erase.caption = "Erase";
  bu_crdone.caption = "Scan Completed";
  bu_crdone.enabled = false;
  memo_drtech.max_lines = kMemoLines;
  bu_kodak.caption = "Start Scan";
  bu_kerase.caption = "Erase";
  bu_orscan.caption = "Start Scan";
  ti_crscan = svc.loop.create_timer([this] { ti_crscanTimer(); });
  ti_crscan->set_interval(100);
}

void TForm1::set_scanx_buttons(bool enabled) {
  const devices::ScannerType* t = devices::find_scanner(settings_.cr_type);
  const int resolutions = t ? t->scanx_resolutions : 0;
  if (resolutions == 2) {
    for (ButtonModel* b : {&bu_crhi, &bu_crlo, &bu_crerase}) b->enabled = enabled;
  } else if (resolutions == 3) {
    for (ButtonModel* b : {&bu_crn_vh, &bu_crn_h, &bu_crn_m, &bu_crn_erase}) b->enabled = enabled;
  }
}

void TForm1::scanx_button(const char* res, const char* code) {
  gb_adjvolt.visible = false;
  session_.cr_res = res;
  cr_scan(code);
}

void TForm1::cr_scan(const std::string& code) {
  set_scanx_buttons(false);
  bu_crdone.enabled = true;
  if (settings_.adjvolt.value_or(false)) {
    dev.scanner.find_scanx();
    if (!scanx_volt(ed_adjvolt.text)) return;  // the scanner is not started on a settings file left unwritten
  }
  const devices::ScanxTyped t = dev.scanner.scanx_menu(session_.inst_dir, code);
  if (!t.found_scanner) show_error(" mr1 = false ");
  if (!t.keys_sent) {
    if (!t.key_error.empty() &&
        std::find(key_errors_shown_.begin(), key_errors_shown_.end(), t.key_error) == key_errors_shown_.end()) {
      key_errors_shown_.push_back(t.key_error);
      show_error(t.key_error);
    }
    show_error(" mr2 = false ");
  }
  if (!t.found_station) show_error(" mr3 = false ");
  dev.scanner.scanx_minimize();
  cr_sclabel.caption = session_.cr_res == "E" ? "Erasing" : "Scanning";
  cr_sclabel.visible = true;
  ti_crscan->set_enabled(true);
}

bool TForm1::scanx_volt(const std::string& voltage) {
  auto st = devices::write_scanx_voltage(svc.files, dev.scanner.scanx_root(), voltage);
  if (!st) show_error(st.text);
  return st.ok();
}

void TForm1::ti_crscanTimer() { cr_meter.position = cr_meter.position > 97 ? 0 : cr_meter.position + 2; }

void TForm1::bu_crdoneClick() {
  bu_crdone.enabled = false;
  set_scanx_buttons(true);
  const devices::ScannerType* t = devices::find_scanner(settings_.cr_type);
  if (t && t->plate_voltage && settings_.adjvolt.value_or(false)) gb_adjvolt.visible = true;
  ti_crscan->set_enabled(false);
  cr_sclabel.visible = false;
  cr_meter.position = 0;
  dev.scanner.miniscan_close();
}

void TForm1::sl_adjvoltChange() { ed_adjvolt.text = std::to_string(sl_adjvolt.position); }

void TForm1::ed_adjvoltExit() {
  const double v = read_real(ed_adjvolt.text);
  const int step = std::max(1, sl_adjvolt.step);
  const double rounded = std::round(v / step) * step;
  sl_adjvolt.set(std::clamp(rounded, static_cast<double>(sl_adjvolt.min), static_cast<double>(sl_adjvolt.max)));
  // The edit always shows what the slider took, so the voltage written for a
  // scan is the one on the slider.
  sl_adjvoltChange();
}

void TForm1::bu_kodakClick() {
  cr_sclabel.caption = "Scanning";
  cr_sclabel.visible = true;
  bu_kerase.enabled = bu_kodak.enabled = false;
  devices::start_scanner_program(svc.processes, svc.files, edition_, settings_.cr_type, devices::ScanStep::scan);
}

void TForm1::bu_keraseClick() {
  cr_sclabel.caption = "Erasing";
  devices::start_scanner_program(svc.processes, svc.files, edition_, settings_.cr_type, devices::ScanStep::erase);
  cr_sclabel.visible = true;
  bu_kerase.enabled = bu_kodak.enabled = false;
}

void TForm1::bu_orscanClick() {
  cr_sclabel.caption = "Scanning";
  cr_sclabel.visible = true;
  bu_orscan.enabled = false;
  devices::start_scanner_program(svc.processes, svc.files, edition_, settings_.cr_type, devices::ScanStep::scan);
}

bool TForm1::AppHookFunc(unsigned message) {
  if (!hook_installed) return false;
  const char* line = nullptr;
  const char* box = nullptr;  // the records edition's message box
  switch (message) {
    case drtech::kPanelOn: line = "Switch On", box = "Switch On"; break;
    case drtech::kPanelOff: line = "Switch Off", box = "Switch Off"; break;
    case drtech::kImageCaptured: line = "Image Captured", box = "Got Image"; break;
    default: return false;
  }
  if (edition_ == Edition::records) {
    // Any program on the display can send these, as often as it likes: a
    // message that comes again while its box is open is counted on that
    // box, so the operator has one box per kind to close, not thousands.
    PanelNotice& n = panel_notices_[message - drtech::kPanelOn];
    if (n.box && n.box->is_open()) {
      ++n.count;
      n.box->set_text(std::string(box) + " (received " + std::to_string(n.count) + " times)");
    } else {
      n.count = 1;
      n.box = svc.dialogs.open_notice(box);
    }
    return true;
  }
  memo_drtech.add(line);
  // One beep per switch-on; in a burst a new beep would only cut off the
  // one playing.
  if (message == drtech::kPanelOn) {
    const std::int64_t now = svc.loop.now_ms();
    if (!last_beep_ms_ || now - *last_beep_ms_ >= kBeepGapMs) {
      last_beep_ms_ = now;
      svc.sound.play(kPanelOnSound);
    }
  }
  return true;
}

void TForm1::plate_delivered() {
  bu_orscan.enabled = true;
  cr_sclabel.visible = false;
  cr_sclabel.caption = "Scanning";
}

void TForm1::kodak_delivered() {
  cr_sclabel.caption = "Scanning";
  cr_sclabel.visible = false;
  bu_kerase.enabled = bu_kodak.enabled = true;
}


}  // namespace orvexa
