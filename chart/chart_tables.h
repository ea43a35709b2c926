#pragma once
// The technique chart's data sets (and the records edition's owner and animal
// tables) in one object that every window uses: the main window's lists, grid
// and pick, the setup window's editing and rebuild, the installation tool.
// Keeping them apart from both windows lets each window depend on the chart
// alone, never on the other window.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chart/technique_rules.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "platform/edition.h"
#include "platform/files.h"

namespace orvexa::chart {

class ChartTables {
 public:
  // `pause(ms)` paces the record-lock retries (the station's event loop, so
  // a virtual clock never waits); without it they pause in real time.
  ChartTables(Files& files, Edition edition, std::function<void(int ms)> pause = nullptr);
  ChartTables(const ChartTables&) = delete;
  ChartTables& operator=(const ChartTables&) = delete;

  engine::Database db_orvex;
  engine::DataSet species{db_orvex, "SPECIES"};
  engine::DataSet regions{db_orvex, "REGIONS"};
  engine::DataSet tech{db_orvex, "TECH"};
  engine::DataSet technu{db_orvex, "TECHNU"};
  // Records edition: the owner and animal tables, in the installation folder.
  engine::Database db_records;
  engine::DataSet patient{db_records, "PATIENT"};
  engine::DataSet animal{db_records, "ANIMAL"};

  // What the linked data sets ask of their owner. `te_pick` runs after the
  // technique filter moved (always) and after a technique scroll while
  // `pick_on` says so; `gate` describes the station for the store gate.
  std::function<void()> te_pick;
  std::function<bool()> pick_on;
  std::function<GateContext()> gate;
  // The pick lists of the technique grid (rebuilt by the setup window).
  PickLists pick_lists;
  std::string mas_at_edit;

  // The tables of one user's folder (a station path).
  void open(const std::string& folder);
  void close();

  // Data-set events: the species, regions and technique views stay linked.
  void speciesAfterOpen();
  void regionsAfterOpen();
  void speciesAfterScroll() { re_filter(); }
  void regionsAfterScroll();
  void techAfterScroll();
  void re_filter();
  void te_filter();
  // The store gate and the events around it.
  void techBeforePost();
  void techAfterEdit();
  void techCalcFields();

  // Posts every data set still in editing.
  void post_pending_edits();
  // Deletes the orphan rows of the open tables.
  void chk_files();

  // The rebuild of every user's chart: orphans deleted, each table packed;
  // the records edition also packs its owner and animal tables that exist.
  // Every table is opened exclusively first and held to the end; one that
  // cannot be (another station has it) throws engine::Error naming it, with
  // nothing changed. Leaves the chart tables closed and fires no scroll event;
  // the owner and animal data sets are open again if they were.
  struct Rebuilt {
    std::string user;
    std::size_t orphans = 0;
  };
  std::vector<Rebuilt> rebuild(const std::string& inst_dir, const std::vector<std::string>& users);

  // Takes the scroll events off every chart data set and back.
  void suppress_scroll_events();
  void restore_scroll_events();

  Edition edition() const { return edition_; }
  Files& files() { return files_; }

 private:
  void attach_scroll_events();
  Files& files_;
  Edition edition_;
};

}  // namespace orvexa::chart
