// The records edition's owner and animal grids over small tables: the cells
// and titles the records part reads, the selection on the current record as
// the find box moves it, a change seen at the next refresh, and the animal
// grid following the current owner.

#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "records/records.h"
#include "station_fixture.h"
#include "ui/records_pages.h"

namespace orvexa::testing {
namespace {

using Cells = std::vector<std::vector<std::string>>;

Cells cells(const QTableView* grid) {
  Cells out;
  const QAbstractItemModel* m = grid->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    out.emplace_back();
    for (int c = 0; c < m->columnCount(); ++c) out.back().push_back(m->index(r, c).data().toString().toStdString());
  }
  return out;
}

// The records part opened on the installation as the program opens it, owner
// 000001 restored, with its pages shown.
struct OpenRecords {
  explicit OpenRecords(Station& st) : rec(st.tables, st.services) {
    state.inst_dir = "c:\\vaziriz";
    state.cur_owner_id = "000001";
    rec.attach(settings, state, {});
    rec.FormCreate();
    rec.field_captions();
    rec.records_open();
    rec.records_restore();
    pages = std::make_unique<RecordsPages>(rec, new QWidget);
    pages->show();
  }
  StationSettings settings;
  Session state;
  records::Records rec;
  std::unique_ptr<RecordsPages> pages;
};

std::vector<int> selected_rows(const QTableView* grid) {
  std::vector<int> rows;
  for (const QModelIndex& i : grid->selectionModel()->selectedRows()) rows.push_back(i.row());
  return rows;
}

TEST(RecordsPages, GridsShowTheRecordsRowsAndFollowTheFindBoxAndChanges) {
  Station st(Edition::records);
  const fs::path inst = st.root / "drive_c" / "vaziriz";
  fs::create_directories(inst);
  engine::create_table(inst / "patient.dbf", chart::patient_fields());
  engine::create_table(inst / "animal.dbf", chart::animal_fields());
  for (auto [id, last, first, city] : {std::tuple{"000001", "Adams", "Ann", "Salem"}, std::tuple{"000002", "smith", "Sue", "Bend"},
                                       std::tuple{"000003", "Smyth", "Al", "Eugene"}})
    add_row(inst, "PATIENT", {{"PATIENTID", id}, {"P_LNAME", last}, {"P_FNAME", first}, {"CITY", city}});
  for (auto [owner, id, name] : {std::tuple{"000002", "000001", "Rex"}, std::tuple{"000003", "000002", "Tom"},
                                 std::tuple{"000002", "000003", "Kit"}})
    add_row(inst, "ANIMAL", {{"PATIENTID", owner}, {"ANIMALID", id}, {"A_NAME", name}, {"DOB", "20190302"}});
  OpenRecords open(st);
  records::Records& rec = open.rec;
  RecordsPages& pages = *open.pages;
  QApplication::processEvents();

  auto* owners = pages.findChild<QTableView*>("gr_owner");
  auto* animals = pages.findChild<QTableView*>("gr_animal");
  ASSERT_TRUE(owners && animals);
  EXPECT_EQ(cells(owners), rec.owner_rows().rows);
  ASSERT_EQ(cells(owners).size(), 3u);
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(owners->model()->headerData(c, Qt::Horizontal).toString().toStdString(), rec.gr_owner.titles[c]);
  EXPECT_EQ(selected_rows(owners), std::vector<int>{0});

  // Typing into the find box selects the owner found.
  auto* find = pages.findChild<QLineEdit*>("ed_find");
  find->setFocus();
  QTest::keyClicks(find, "smy");
  EXPECT_EQ(rec.owner_field("P_LNAME"), "Smyth");
  EXPECT_EQ(selected_rows(owners), std::vector<int>{2});

  // A refresh with nothing changed keeps the grid as it is; a new owner is
  // there at the next one.
  QSignalSpy resets(owners->model(), &QAbstractItemModel::modelReset);
  pages.refresh();
  EXPECT_EQ(resets.count(), 0);
  rec.bup_addownerClick();
  ASSERT_TRUE(rec.set_owner_field("P_LNAME", "Baker"));
  rec.bup_patsaveClick();
  pages.refresh();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(cells(owners), rec.owner_rows().rows);
  ASSERT_EQ(cells(owners).size(), 4u);
  EXPECT_EQ(cells(owners)[1][1], "Baker");
  EXPECT_EQ(selected_rows(owners), std::vector<int>{1});

  // The animal page shows the current owner's animals, birth dates as shown.
  rec.rb_sortidClick();
  rec.ed_findChange("000002");
  rec.select_main_page(records::tab_sub);
  pages.refresh();
  EXPECT_EQ(cells(animals), rec.animal_rows().rows);
  ASSERT_EQ(cells(animals).size(), 2u);
  EXPECT_EQ(cells(animals)[0][1], "Rex");
  EXPECT_EQ(cells(animals)[1][1], "Kit");
  EXPECT_EQ(cells(animals)[1][6], "3/2/2019");
  EXPECT_EQ(selected_rows(animals), std::vector<int>{0});
}

// The animal's species is typed or picked from the chart's species, read
// as the chart stands when the list opens; whatever is typed is kept.
TEST(RecordsPages, TheAnimalsSpeciesOffersTheChartsSpeciesAndKeepsWhatIsTyped) {
  Station st(Edition::records);
  const fs::path inst = st.root / "drive_c" / "vaziriz";
  fs::create_directories(inst / "alice");
  engine::create_table(inst / "patient.dbf", chart::patient_fields());
  engine::create_table(inst / "animal.dbf", chart::animal_fields());
  add_row(inst, "PATIENT", {{"PATIENTID", "000001"}, {"P_LNAME", "Adams"}});
  add_row(inst, "ANIMAL", {{"PATIENTID", "000001"}, {"ANIMALID", "000001"}, {"A_NAME", "Rex"}, {"SPECIES", "Dog"}});
  chart::create_chart_tables(inst / "alice", Edition::records);
  add_row(inst / "alice", "SPECIES", {{"SPECIES", "Canine (example)"}, {"SP_ORDER", "01"}});
  st.tables.open("c:\\vaziriz\\alice");
  OpenRecords open(st);
  records::Records& rec = open.rec;
  RecordsPages& pages = *open.pages;
  rec.select_main_page(records::tab_sub);
  rec.select_animal_page(records::edit_page);
  pages.refresh();
  QApplication::processEvents();

  auto* species = pages.findChild<QComboBox*>("ed_species");
  ASSERT_NE(species, nullptr);
  EXPECT_EQ(species->currentText().toStdString(), "Dog");
  // A species added to the chart (as the setup window adds one) since the
  // page was built is offered too.
  st.tables.species.append();
  st.tables.species.set_field("SPECIES", "Feline");
  st.tables.species.set_field("SP_ORDER", "02");
  st.tables.species.post();
  species->showPopup();
  QStringList items;
  for (int i = 0; i < species->count(); ++i) items << species->itemText(i);
  species->hidePopup();
  EXPECT_EQ(items, (QStringList{"Canine (example)", "Feline"}));
  EXPECT_EQ(species->currentText().toStdString(), "Dog");  // opening the list changed nothing

  emit species->textActivated("Feline");
  EXPECT_EQ(rec.animal_field("SPECIES"), "Feline");
  species->lineEdit()->selectAll();
  QTest::keyClicks(species->lineEdit(), "Axolotl");
  EXPECT_EQ(rec.animal_field("SPECIES"), "Axolotl");
  rec.bup_an_saveClick();
  EXPECT_EQ(rec.animal_field("SPECIES"), "Axolotl");
}

}  // namespace
}  // namespace orvexa::testing
