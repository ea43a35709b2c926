// The setup window's chart page and users page under Qt, and the chart
// report drawn into a PDF: a kVp typed into the grid is stored on its
// ladder step, a deleted user lands in the desktop's trash, and the PDF's
// text stands where the layout puts it.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/data_set.h"
#include "engine/database.h"
#include "station_fixture.h"
#include "ui/report_painter.h"
#include "ui/setup_window.h"
#include "ui/tech_chart_window.h"

namespace orvexa::testing {
namespace {

void chart(const fs::path& folder) {
  engine::Database db(folder);
  engine::DataSet sp(db, "SPECIES"), re(db, "REGIONS"), te(db, "TECH");
  for (auto* d : {&sp, &re, &te}) d->open();
  sp.append();
  sp.set_field("SPECIES", "Canine");
  sp.set_field("SP_ORDER", "01");
  sp.post();
  re.append();
  re.set_field("SPECIES", "Canine");
  re.set_field("REGION", "Chest");
  re.set_field("RE_ORDER", "01");
  re.post();
  for (const char* size : {"10", "*14"}) {
    te.append();
    te.set_field("SPECIES", "CANINE");
    te.set_field("REGION", "CHEST");
    te.set_field("SIZE", size);
    te.set_field("KVP", "60");
    te.set_field("MA", "100");
    te.set_field("TIME", "20ms");
    te.set_field("TE_ORDER", size[0] == '*' ? "02" : "01");
    te.post();
  }
}

std::string stored_field(const fs::path& folder, const std::string& size, const char* field) {
  engine::Database db(folder);
  engine::DataSet te(db, "TECH");
  te.open();
  for (te.first(); !te.eof(); te.next())
    if (te.field("SIZE") == size) return te.field(field);
  return "(no row)";
}

int column_of(const Tsetup& s, const char* field) {
  for (size_t i = 0; i < s.gr_tech.size(); ++i)
    if (s.gr_tech[i].field == field) return static_cast<int>(i);
  return -1;
}

TEST(SetupChartView, AKvpTypedIntoTheGridIsStoredOnItsLadderStep) {
  Station st;
  st.add_user("alice", {{"unit_name", "GXR"}});
  chart(st.inst() / "alice");
  st.form.FormShow();
  SetupWindow view(st.setup);
  view.open_form();
  QTableWidget* grid = view.tech_grid();
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(view.species_grid()->item(0, 0)->text(), "Canine");
  EXPECT_EQ(view.region_grid()->item(0, 0)->text(), "Chest");
  const int kvp = column_of(st.setup, "KVP");
  ASSERT_GE(kvp, 0);
  EXPECT_TRUE(grid->horizontalHeaderItem(kvp)->text().endsWith("kVp"));

  // The operator types 300 into the first row's kVp and leaves the cell.
  view.show();
  QTableWidgetItem* cell = grid->item(0, kvp);
  ASSERT_EQ(cell->text(), "60");
  grid->setCurrentItem(cell);
  grid->editItem(cell);
  // The GXR has no kVp list (any whole kVp from 40 to 255): a plain field.
  auto* editor = grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "300");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::qWait(0);
  QCoreApplication::processEvents();

  EXPECT_EQ(stored_field(st.inst() / "alice", "10", "KVP"), "255");  // the GXR's top kVp
  EXPECT_EQ(grid->item(0, kvp)->text(), "255");  // the grid shows what was stored
  EXPECT_TRUE(st.dialogs.transcript.empty()) << st.dialogs.transcript.front();

  // The mA column offers the GXR's mA steps; a value between steps goes up to the next.
  const int ma = column_of(st.setup, "MA");
  grid->setCurrentItem(grid->item(1, ma));
  grid->editItem(grid->item(1, ma));
  auto* pick = grid->viewport()->findChild<QComboBox*>("pick");
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->count(), 17);
  pick->setCurrentText("30");
  QTest::keyClick(pick, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(stored_field(st.inst() / "alice", "*14", "MA"), "32");
  EXPECT_EQ(stored_field(st.inst() / "alice", "*14", "MA_SET"), "5");
  view.close();
}

TEST(SetupChartView, ADeletedUserGoesToTheDesktopTrash) {
  Station st;
  st.add_user("alice", {});
  st.add_user("bob", {});
  st.form.FormShow();
  // The trash of this test: home and data folders beside the installation,
  // on its file system, so Qt uses the home trash there.
  const fs::path home = st.root / "home";
  fs::create_directories(home / "data");
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const std::string old_data_value = old_data ? old_data : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  struct Restore {
    std::string h, d;
    bool had_d;
    ~Restore() {
      setenv("HOME", h.c_str(), 1);
      if (had_d) setenv("XDG_DATA_HOME", d.c_str(), 1);
      else unsetenv("XDG_DATA_HOME");
    }
  } restore{old_home, old_data_value, old_data != nullptr};

  SetupWindow view(st.setup);
  view.open_form();
  st.setup.ts_dataShow();
  view.refresh();
  auto* list = view.findChild<QListWidget*>("lb_user");
  ASSERT_EQ(list->count(), 2);
  list->setCurrentRow(1);
  ASSERT_EQ(st.setup.lb_user.text(), "bob");
  st.dialogs.answers = {MsgResult::yes};
  view.findChild<QPushButton*>("Button3")->click();
  EXPECT_EQ(st.dialogs.transcript, std::vector<std::string>{"Confirm: Delete All Information for User bob? "});
  EXPECT_FALSE(fs::exists(st.inst() / "bob"));
  EXPECT_TRUE(fs::exists(home / "data" / "Trash" / "files" / "bob" / "tech.dbf"));
  EXPECT_TRUE(fs::exists(home / "data" / "Trash" / "info" / "bob.trashinfo"));
  EXPECT_EQ(list->count(), 1);
}

// Words of a PDF with their boxes, as pdftotext -bbox gives them (points).
struct Word {
  double x, y;
  std::string text;
};

std::vector<Word> pdf_words(const fs::path& pdf) {
  std::vector<Word> out;
  const std::string cmd = "pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char line[1024];
  while (fgets(line, sizeof line, p.get())) {
    double x0, y0, x1, y1;
    char text[512];
    if (std::sscanf(line, " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%511[^<]", &x0, &y0, &x1, &y1,
                    text) == 5)
      out.push_back({x0, y0, text});
  }
  return out;
}

TEST(ChartReportPdf, TextStandsWhereTheLayoutPutsIt) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
  const fs::path dir = make_temp_root();
  std::vector<report::Line> lines;
  for (int i = 0; i < 40; ++i) lines.push_back({"Canine", "Chest", std::to_string(10 + i), "60", "200", "40ms", "8.00"});
  const report::Layout layout = report::lay_out("alice", lines);
  const fs::path pdf = dir / "chart.pdf";
  ASSERT_TRUE(ui::write_report_pdf(layout, pdf.string()));
  const auto words = pdf_words(pdf);
  ASSERT_FALSE(words.empty());
  auto find = [&](const std::string& text, int nth = 0) -> const Word* {
    for (const Word& w : words)
      if (w.text == text && nth-- == 0) return &w;
    return nullptr;
  };
  // Points are pixels * 72 / 96; a word's box starts at its item's left and
  // top, within a point or two for the font's side bearing and ascent.
  struct Expect {
    const char* text;
    int nth;
    double left_px, top_px;
  };
  const Expect expect[] = {{"Technique", 0, 331, 48}, {"User:", 0, 301, 88},  {"alice", 0, 357, 88},
                           {"Species", 0, 48, 128},   {"mAs", 0, 720, 128},   {"10", 0, 384, 153},
                           {"Canine", 0, 48, 153},    {"Canine", 1, 48, 177}, {"8.00", 1, 720, 177}};
  for (const Expect& e : expect) {
    const Word* w = find(e.text, e.nth);
    ASSERT_NE(w, nullptr) << e.text;
    EXPECT_NEAR(w->x, e.left_px * 0.75, 1.5) << e.text;
    EXPECT_NEAR(w->y, e.top_px * 0.75, 2.0) << e.text;
  }
  // Two pages, the heading on each: line 36 starts the second page under its header.
  EXPECT_NE(find("Technique", 1), nullptr);
  const Word* first_on_two = find("45");
  ASSERT_NE(first_on_two, nullptr);
  EXPECT_NEAR(first_on_two->y, 153 * 0.75, 2.0);

  // A folder that is not there: told, and nothing written anywhere.
  const Status st = ui::write_report_pdf(layout, (dir / "missing" / "chart.pdf").string());
  EXPECT_FALSE(st);
  EXPECT_NE(st.text.find("does not exist"), std::string::npos) << st.text;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  fs::remove_all(dir);
}

TEST(ChartReportPdf, ThePreviewRelinksTheViewsWhenItCloses) {
  Station st;
  st.add_user("alice", {{"unit_name", "GXR"}});
  chart(st.inst() / "alice");
  st.form.FormShow();
  Ttc_form tc(st.form, st.tables);
  {
    TechChartPreview preview(tc, nullptr, nullptr);
    ASSERT_TRUE(preview.ready());
    EXPECT_EQ(preview.windowTitle().toStdString(), "Technique Chart");
    EXPECT_FALSE(st.tables.tech.filtered());
    ASSERT_EQ(preview.layout().pages.size(), 1u);
    EXPECT_EQ(preview.layout().pages[0].bands.size(), 3u);
    preview.show();
    QCoreApplication::processEvents();
    preview.close();
  }
  EXPECT_TRUE(st.tables.tech.filtered());
  EXPECT_EQ(st.tables.species.field("SPECIES"), "Canine");
}

}  // namespace
}  // namespace orvexa::testing
