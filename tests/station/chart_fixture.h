#pragma once
// A station over real chart tables on a temporary root, for the technique
// table, selection and console tests.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/tables.h"
#include "engine/data_set.h"
#include "engine/table.h"
#include "fakes.h"

namespace orvexa::test {

class ChartForm : public TForm1 {
 public:
  using TForm1::TForm1;
  int picks = 0;
  bool closed = false;
  std::vector<std::string> sent;  // what went to the generators, camera and dental source
  void te_pick() override {
    ++picks;
    TForm1::te_pick();
  }
  void gxr_consend() override {
    sent.push_back("gxr " + std::to_string(pa_kv.tag) + " " + std::to_string(pa_ma.tag) + " " +
                   std::to_string(pa_time.tag));
  }
  void eq_set(const std::string& kind, const std::string& value) override {
    sent.push_back("eq " + kind + " " + value + " @" + std::to_string(svc.loop.now_ms()));
  }
  void nikon_send() override { sent.push_back("camera " + cam_iso_code); }
  void dental_source(bool on) override { sent.push_back(on ? "dental" : "normal"); }
};

struct Row {
  std::vector<std::pair<std::string, std::string>> values;
};

inline void add_rows(const std::filesystem::path& folder, const char* alias, const std::vector<Row>& rows) {
  engine::Database db(folder);
  engine::DataSet d(db, alias);
  d.open();
  for (const auto& r : rows) {
    d.append();
    for (const auto& [f, v] : r.values) d.set_field(f, v);
    d.post();
  }
}

struct ChartStation {
  explicit ChartStation(Edition e = Edition::station) : edition(e) {
    root.put("C:\\orvex\\acqdesk.exe", "");
    form = std::make_unique<ChartForm>(e, services);
    form->close_main = [this] { form->closed = true; };
  }
  Edition edition;
  TempRoot root;
  test::RecordingProcesses processes;
  VirtualClock clock;
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  Services services{root.files(), processes, clock, dialogs, desktop, themes};
  std::unique_ptr<ChartForm> form;
  std::unique_ptr<Tsetup> setup;

  std::filesystem::path user(const std::string& name) {
    root.put("c:\\orvex\\" + name + "\\orvex.ini", "");
    auto folder = root.paths().host("c:\\orvex\\" + name);
    chart::create_chart_tables(folder, edition);
    return folder;
  }
  ChartForm& start() {
    form->FormCreate();
    setup = std::make_unique<Tsetup>(*form, services);
    form->setup = setup.get();
    form->FormShow();
    return *form;
  }
};

inline std::vector<std::string> column(engine::DataSet& d, const char* field) {
  std::vector<std::string> out;
  for (d.first(); !d.eof(); d.next()) out.push_back(d.field(field));
  return out;
}


}  // namespace orvexa::test
