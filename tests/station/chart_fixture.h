#pragma once
// A station over chart tables that each test fills itself, for the technique
// table, selection and console tests.

#include <filesystem>
#include <string>

#include "fakes.h"

namespace orvexa::test {

struct ChartStation : Station {
  explicit ChartStation(Edition e = Edition::station) : Station(e) {}

  // A user with an empty settings file and empty chart tables.
  std::filesystem::path user(const std::string& name) {
    root.put(inst() + "\\" + name + "\\orvex.ini", "");
    auto folder = host(inst() + "\\" + name);
    chart::create_chart_tables(folder, edition);
    return folder;
  }
  // Created and shown; not yet activated.
  TForm1& start() {
    create();
    form->FormShow();
    return *form;
  }
};

}  // namespace orvexa::test
