// The station edition's patient strip and full form over the patient entry:
// the tab order from the anatomy choice through the strip, typed fields
// reaching the study header, the form's fields, New Patient and the recent
// list.

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "station_fixture.h"
#include "records/patient_entry.h"
#include "records/station_pick.h"
#include "ui/main_window.h"
#include "ui/patient_strip.h"

namespace orvexa::testing {
namespace {

std::string header_line(Station& st, const std::string& key) {
  const std::string h = st.files.read(records::kHeaderFile).value_or("");
  const std::size_t at = h.find(key + "|");
  return at == std::string::npos ? "<none>" : h.substr(at + key.size() + 1, h.find("\r\n", at) - at - key.size() - 1);
}

struct StripWindow {
  Station st;
  records::PatientEntry entry{st.files};
  records::StationPick pick{st.files};
  std::vector<std::string> told;
  MainWindow window{st.form};
  StripWindow() {
    st.files.make_folder("c:\\orvd\\header");
    pick.attach(st.form.settings(), {[] { return std::string("Thorax"); }, {}, {}, {}, {}, {}, {}});
    pick.attach_entry(entry);
    entry.inst_dir = [this] { return st.form.session().inst_dir; };
    PatientStrip::Hooks hooks;
    hooks.species = [] { return std::vector<std::string>{"Canine", "Feline"}; };
    hooks.tell = [this](const Status& s) { told.push_back(s.text); };
    add_patient_strip(window, pick, hooks);
    window.show();
  }
};

TEST(PatientStripView, TabOrderTypedFieldsAndNewPatient) {
  StripWindow w;
  // From the region through the strip, in reading order.
  std::vector<std::string> order;
  QWidget* at = child<QWidget>(w.window, "cb_region");
  ASSERT_NE(at, nullptr);
  while (order.size() < 6) {
    at = at->nextInFocusChain();
    if (at == w.window.findChild<QWidget*>("cb_region")) break;
    if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(&w.window) && !at->objectName().isEmpty())
      order.push_back(at->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"pe_owner", "pe_animal", "pe_id", "bu_patient", "bu_new_patient",
                                             "bu_recent"}));

  // Nothing typed: the status line names the generated ID the images get.
  ASSERT_TRUE(w.pick.entry_changed());
  w.window.refresh();
  auto* status = child<QLabel>(w.window, "patient_status");
  ASSERT_NE(status, nullptr);
  const std::string generated = header_line(w.st, "patid");
  EXPECT_EQ(generated.substr(0, 5), "ANON-");
  EXPECT_TRUE(status->isVisibleTo(&w.window));
  EXPECT_NE(status->text().toStdString().find(generated), std::string::npos) << status->text().toStdString();

  // Typed and left with Return: the header names the patient as typed, cleaned.
  auto* owner = child<QLineEdit>(w.window, "pe_owner");
  auto* id = child<QLineEdit>(w.window, "pe_id");
  QTest::keyClicks(owner, "O'Brien|Smith");
  QTest::keyClick(owner, Qt::Key_Return);
  EXPECT_EQ(header_line(w.st, "patname"), "O'Brien/Smith^");
  QTest::keyClicks(id, "77");
  QTest::keyClick(id, Qt::Key_Return);
  w.window.refresh();
  EXPECT_EQ(header_line(w.st, "patid"), "77");
  EXPECT_FALSE(status->isVisibleTo(&w.window));
  EXPECT_EQ(owner->text().toStdString(), "O'Brien|Smith");  // shown as typed

  // A region picked remembers the patient; New Patient empties the strip.
  ASSERT_TRUE(w.pick.region_selected());
  QTest::mouseClick(child<QPushButton>(w.window, "bu_new_patient"), Qt::LeftButton);
  EXPECT_EQ(owner->text(), "");
  EXPECT_EQ(id->text(), "");
  EXPECT_EQ(header_line(w.st, "patid").substr(0, 5), "ANON-");
  EXPECT_NE(header_line(w.st, "patid"), generated);
  EXPECT_TRUE(status->isVisibleTo(&w.window));
  EXPECT_TRUE(w.told.empty());

  // The recent list offers the patient back.
  auto* recent = child<QPushButton>(w.window, "bu_recent");
  QMenu* menu = recent->menu();
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text().toStdString(), "O'Brien|Smith (77)");
  menu->actions()[0]->trigger();
  EXPECT_EQ(id->text(), "77");
  EXPECT_EQ(header_line(w.st, "patid"), "77");
}

TEST(PatientStripView, FormOffersEveryFieldAndChecksTheBirthDate) {
  StripWindow w;
  PatientForm form(w.pick, {"Canine", "Feline"});
  const auto line = [&](const char* name, const char* text) {
    auto* e = child<QLineEdit>(form, name);
    ASSERT_NE(e, nullptr);
    e->setText(text);
  };
  line("pf_owner_last", "Smith");
  line("pf_owner_first", "Ann");
  line("pf_animal", "Rex");
  line("pf_id", "P-1");
  line("pf_breed", "Beagle");
  line("pf_doctor", "Dr. Doe");
  line("pf_accession", "ACC7");
  line("pf_dob", "13/1/2019");
  auto* species = child<QComboBox>(form, "pf_species");
  ASSERT_NE(species, nullptr);
  EXPECT_TRUE(species->isEditable());  // the chart's list, or any other typed
  EXPECT_EQ(species->count(), 2);
  EXPECT_EQ(species->itemText(1), "Feline");
  species->setCurrentText("Bearded dragon");
  child<QComboBox>(form, "pf_sex")->setCurrentIndex(2);
  child<QCheckBox>(form, "pf_neutered")->setChecked(true);

  // A birth date that is no date is told on the form; nothing is taken.
  form.show();
  EXPECT_FALSE(form.take());
  auto* fault = child<QLabel>(form, "pf_fault");
  EXPECT_TRUE(fault->isVisible());
  EXPECT_NE(fault->text().toStdString().find("not a date"), std::string::npos);
  EXPECT_EQ(w.entry.patient().owner_last, "");

  line("pf_dob", "3/2/2019");
  ASSERT_TRUE(form.take());
  EXPECT_FALSE(fault->isVisible());
  const records::Patient& p = w.entry.patient();
  EXPECT_EQ(std::tie(p.owner_last, p.owner_first, p.animal_name, p.patient_id, p.species, p.breed, p.sex, p.dob,
                     p.doctor, p.accession),
            std::tie("Smith", "Ann", "Rex", "P-1", "Bearded dragon", "Beagle", "F", "20190302", "Dr. Doe", "ACC7"));
  EXPECT_TRUE(p.neutered);
  EXPECT_EQ(header_line(w.st, "species"), "Bearded dragon");
  EXPECT_EQ(header_line(w.st, "accession"), "ACC7");
  // The strip shows what the form took.
  w.window.refresh();
  EXPECT_EQ(child<QLineEdit>(w.window, "pe_animal")->text(), "Rex");
  // A form opened again shows the entry, the date as month/day/year.
  PatientForm again(w.pick, {});
  EXPECT_EQ(child<QLineEdit>(again, "pf_dob")->text(), "3/2/2019");
  EXPECT_EQ(child<QComboBox>(again, "pf_sex")->currentText(), "Female");
}

}  // namespace
}  // namespace orvexa::testing
