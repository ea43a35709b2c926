// The setup window's Procedures page: the installation's table loaded with
// its unusable lines told, the chart's names offered in the species, region
// and size cells, rows added and removed, and what is saved (or refused).

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>

#include "station_fixture.h"
#include "ui/main_window.h"
#include "ui/procedures_page.h"
#include "ui/setup_window.h"

namespace orvexa::testing {
namespace {

QStringList offered(QTableWidget* grid, int row, int column) {
  QWidget* editor =
      grid->itemDelegateForColumn(column)->createEditor(grid->viewport(), QStyleOptionViewItem(), grid->model()->index(row, column));
  auto* box = qobject_cast<QComboBox*>(editor);
  QStringList out;
  if (box)
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  delete editor;
  return out;
}

std::vector<std::vector<std::string>> cells(const QTableWidget* grid) {
  std::vector<std::vector<std::string>> out;
  for (int r = 0; r < grid->rowCount(); ++r) {
    out.emplace_back();
    for (int c = 0; c < grid->columnCount(); ++c)
      out.back().push_back(grid->item(r, c) ? grid->item(r, c)->text().toStdString() : std::string());
  }
  return out;
}

TEST(ProceduresPage, LoadsOffersTheChartAndSavesWhatWasTyped) {
  Station st;
  st.add_user("alice", {});
  const fs::path alice = st.inst() / "alice";
  add_row(alice, "SPECIES", {{"SPECIES", "Canine (example)"}, {"SP_ORDER", "01"}});
  add_row(alice, "SPECIES", {{"SPECIES", "Feline"}, {"SP_ORDER", "02"}});
  add_row(alice, "REGIONS", {{"SPECIES", "Canine (example)"}, {"REGION", "Thorax"}, {"RE_ORDER", "01"}});
  add_row(alice, "REGIONS", {{"SPECIES", "Canine (example)"}, {"REGION", "Pelvis"}, {"RE_ORDER", "02"}});
  add_row(alice, "REGIONS", {{"SPECIES", "Feline"}, {"REGION", "Skull"}, {"RE_ORDER", "01"}});
  for (auto [size, order] : {std::pair{"10", "01"}, std::pair{"*14", "02"}})
    add_row(alice, "TECH", {{"SPECIES", "CANINE (EXAMPLE)"}, {"REGION", "THORAX"}, {"SIZE", size}, {"TE_ORDER", order}});
  const fs::path file = st.inst() / "procedures.txt";
  std::ofstream(file, std::ios::binary) << "Skull|Feline|Skull\r\nThorax|Canine\r\n";

  MainWindow main(st.form);
  main.show_form();
  SetupWindow view(st.setup, &main);
  main.attach_setup(view);
  add_procedures_page(view, st.files, st.tables, [&st] { return st.form.session().inst_dir; });
  view.open_form();
  auto* tabs = view.findChild<QTabWidget*>("PageControl1");
  auto* page = view.findChild<QWidget*>("ts_procedures");
  auto* grid = view.findChild<QTableWidget*>("gr_procedures");
  auto* result = view.findChild<QLabel*>("la_procedures_result");
  auto* add = view.findChild<QPushButton*>("bu_add_procedure");
  auto* remove = view.findChild<QPushButton*>("bu_remove_procedure");
  auto* save = view.findChild<QPushButton*>("bu_save_procedures");
  ASSERT_TRUE(tabs && page && grid && result && add && remove && save);
  tabs->setCurrentWidget(page);

  // The good line as a row; the other told by its number.
  EXPECT_EQ(cells(grid), (std::vector<std::vector<std::string>>{{"Skull", "Feline", "Skull", ""}}));
  EXPECT_TRUE(result->text().contains("line 2: ")) << result->text().toStdString();

  // A new row: the chart's species offered, then the regions and sizes of
  // the species typed (however it is written).
  add->click();
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(offered(grid, 1, 1), (QStringList{"Canine (example)", "Feline"}));
  EXPECT_EQ(offered(grid, 1, 2), QStringList{});
  grid->item(1, 0)->setText("RP-THX");
  grid->item(1, 1)->setText("canine");
  EXPECT_EQ(offered(grid, 1, 2), (QStringList{"Thorax", "Pelvis"}));
  grid->item(1, 2)->setText("Thorax");
  EXPECT_EQ(offered(grid, 1, 3), (QStringList{"10", "14"}));
  grid->item(1, 3)->setText("14");
  EXPECT_EQ(offered(grid, 0, 2), QStringList{"Skull"});

  // Leaving the page and coming back keeps what was typed.
  tabs->setCurrentIndex(0);
  tabs->setCurrentWidget(page);
  ASSERT_EQ(grid->rowCount(), 2);

  save->click();
  EXPECT_EQ(result->text().toStdString(), "Saved.");
  EXPECT_EQ(read_host_file(file), "# not used: Thorax|Canine\r\nSkull|Feline|Skull\r\nRP-THX|canine|Thorax|14\r\n");

  // A row without its region is refused, and the file stays.
  add->click();
  grid->item(2, 0)->setText("Stifle");
  grid->item(2, 1)->setText("Feline");
  save->click();
  EXPECT_TRUE(result->text().contains("row 3: no region")) << result->text().toStdString();
  EXPECT_EQ(read_host_file(file), "# not used: Thorax|Canine\r\nSkull|Feline|Skull\r\nRP-THX|canine|Thorax|14\r\n");

  // Removed: the current row goes; an empty row added by mistake is no mapping.
  grid->setCurrentCell(0, 0);
  remove->click();
  grid->setCurrentCell(1, 0);
  remove->click();
  add->click();
  save->click();
  EXPECT_EQ(result->text().toStdString(), "Saved.");
  EXPECT_EQ(read_host_file(file), "# not used: Thorax|Canine\r\nRP-THX|canine|Thorax|14\r\n");
}

}  // namespace
}  // namespace orvexa::testing
