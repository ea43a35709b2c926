// The export window's view over its logic: the captions and the study list
// rendered, the operator's clicks and selections reaching the models, and
// host folders from the folder chooser turned into station paths.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/sound.h"
#include "records/records.h"
#include "station_fixture.h"
#include "ui/export_window.h"

namespace orvexa::testing {
namespace {

// A folder on a drive maps by its `drive_x` name: the letter is capitalised and the rest follows
// with backslashes, while the bare drive keeps its closing backslash. An empty result means the
// folder has no station path.
TEST(ExportWindowPaths, HostFoldersOnTheDrivesBecomeStationPaths) {
  Paths paths("/srv/orvexa");
  EXPECT_EQ(station_path_of(paths, "/srv/orvexa/drive_e/exports/rex"), "E:\\exports\\rex");
  EXPECT_EQ(station_path_of(paths, "/srv/orvexa/drive_c/"), "C:\\");
  // `a/..` is folded away before the translation, so the result is C:\b and not C:\a\..\b.
  EXPECT_EQ(station_path_of(paths, "/srv/orvexa/drive_c/a/../b"), "C:\\b");
  EXPECT_EQ(station_path_of(paths, "/srv/orvexa/dosdevices"), "");
  EXPECT_EQ(station_path_of(paths, "/media/stick"), "");
  // A backslash is a legal character in a Linux folder name but separates folders in a station
  // path. Translated as it stands, this one folder would read as `b` inside `a`, so it gets no
  // path at all.
  EXPECT_EQ(station_path_of(paths, "/srv/orvexa/drive_c/a\\b"), "");
}

TEST(ExportWindowView, RendersTheModelsAndForwardsTheOperatorsChoices) {
  const fs::path dir = make_temp_root();
  Paths paths(dir);
  Files files(paths);
  RecordingProcesses processes;
  VirtualClock clock;
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  Silence sound;
  Services services{files, processes, clock, dialogs, desktop, themes, sound};
  const std::string store = "c:\\Program Files\\ClearCanvas\\ClearCanvas Workstation\\filestore\\";
  for (const auto& [folder, desc] : {std::pair{"s1", "Skull"}, std::pair{"s2", "Thorax"}}) {
    files.make_folder(store + folder);
    // Date 20100910 and time 124233 in this file come out below as "09/10/2010 12:42": month
    // first, seconds dropped.
    files.write_atomic(store + folder + "\\studyXml.xml",
                       std::string("<a Tag=\"00100020\" VR=\"LO\">000001 <a Tag=\"00080020\" VR=\"DA\">20100910 ") +
                           "<a Tag=\"00080030\" VR=\"TM\">124233 <a Tag=\"00081030\" VR=\"LO\">" + desc + "</a>\n");
  }
  chart::ChartTables tables(files, Edition::records, [](int) {});
  records::Records rec(tables, services);
  records::Tfm_export fm(services);
  {
    // The window refers to the models and `files`, so it lives in an inner scope and is gone
    // before they are, and before the folder is removed.
    ExportWindow w(fm, rec, files, dialogs);
    // The ID equals the value under tag 00100020 in both studies. It is set before FormShow(), and
    // refresh() then brings the widgets in line with the model.
    fm.owner = {"000001", "Smith", "John"};
    fm.FormShow();
    w.refresh();
    EXPECT_EQ(w.windowTitle(), "Make Patient CD or Export DICOM files or Images");
    auto* list = w.findChild<QListWidget*>("li_files");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "09/10/2010 12:42 Skull");
    EXPECT_EQ(w.findChild<QPushButton*>("bu_makecd")->text(), "Export Images");

    QTest::mouseClick(w.findChild<QPushButton*>("bu_selectall"), Qt::LeftButton);
    EXPECT_TRUE(list->item(1)->isSelected());
    EXPECT_EQ(fm.li_files.selected, (std::vector<bool>{true, true}));
    // Deselecting through the item raises the list's selection signal just as a click does, so the
    // model must follow without a refresh().
    list->item(0)->setSelected(false);  // the operator picks one off
    EXPECT_EQ(fm.li_files.selected, (std::vector<bool>{false, true}));

    auto* folder = w.findChild<QLineEdit*>("ed_exdir");
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_EQ(folder->text(), "C:\\ORVD\\Images");
    // This comes before the typing because a disabled field takes no key presses.
    w.findChild<QRadioButton*>("rb_tohd")->click();
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_TRUE(fm.rb_tohd.checked);
    folder->clear();
    QTest::keyClicks(folder, "D:\\typed");
    EXPECT_EQ(fm.ed_exdir.text, "D:\\typed");
    w.findChild<QRadioButton*>("rb_jpeg")->click();
    EXPECT_TRUE(fm.rb_jpeg.checked);
    EXPECT_FALSE(fm.rb_dicom.checked);

    // "Make CD" on the owner page shows this window.
    EXPECT_TRUE(static_cast<bool>(rec.show_export));
  }
  fs::remove_all(dir);
}

// The tables are opened in the user's folder, amy, but the three filter files must land one level
// up, in c:\vaziriz, and not beside the tables. An empty transcript shows that no dialog came up
// on the way.
TEST(RecordsCcFilters, TheFilesGoIntoTheInstallationFolderOfTheUser) {
  const fs::path dir = make_temp_root();
  Paths paths(dir);
  Files files(paths);
  ScriptedDialogs dialogs;
  fs::create_directories(paths.host("c:\\vaziriz\\amy"));
  chart::create_chart_tables(paths.host("c:\\vaziriz\\amy"), Edition::records);
  chart::ChartTables tables(files, Edition::records, [](int) {});
  tables.open("c:\\vaziriz\\amy");
  RecordsCcFilters cc(tables, files, dialogs);
  cc.create_cc_filters("c:\\vaziriz\\amy");
  for (const char* f : {"filters_small.txt", "filters_medium.txt", "filters_large.txt"}) {
    EXPECT_TRUE(files.file_exists(std::string("c:\\vaziriz\\") + f)) << f;
    EXPECT_FALSE(files.file_exists(std::string("c:\\vaziriz\\amy\\") + f)) << f;
  }
  EXPECT_TRUE(dialogs.transcript.empty());
  tables.close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvexa::testing
