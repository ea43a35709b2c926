#pragma once
// The station edition's patient on the main window: a strip with the owner's
// last name, the animal's name and the patient ID, "Patient..." (the full
// form), "New Patient" and the recent patients; and the full form itself.
// Both render records::PatientEntry and hand the operator's changes to the
// station's pick, which writes the study header.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "records/station_pick.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace orvexa {

class MainWindow;

// The full form: every field of the entry, the species offered from the
// chart's list (any other may be typed), the birth date as month/day/year.
class PatientForm : public QDialog {
 public:
  PatientForm(records::StationPick& pick, const std::vector<std::string>& species, QWidget* parent = nullptr);
  // Puts the fields into the entry and writes the header; false (the fault
  // shown on the form, nothing taken) when the birth date is no date.
  bool take();
  // How the header write went at the last take.
  const Status& written() const { return written_; }

 private:
  QLineEdit* edit(const char* name, const std::string& text);
  records::StationPick& pick_;
  QLineEdit *owner_last_, *owner_first_, *animal_, *id_, *breed_, *dob_, *doctor_, *accession_;
  QComboBox *species_, *sex_;
  QCheckBox* neutered_;
  QLabel* fault_;
  Status written_;
};

class PatientStrip : public QWidget {
 public:
  struct Hooks {
    // The current user's chart species, for the form.
    std::function<std::vector<std::string>()> species;
    // A header that could not be written.
    std::function<void(const Status&)> tell;
    // After any change: the window shows it.
    std::function<void()> changed;
  };
  PatientStrip(records::StationPick& pick, Hooks hooks, QWidget* parent = nullptr);

  // The entry into the fields (a field is rewritten only when it differs,
  // so the operator's cursor stays).
  void render();
  // What the status line says of the patient (the generated ID, a fault
  // with the recent list); empty when nothing.
  std::string status() const;
  // "Patient...": runs the form modally.
  void open_form();

 private:
  void fill_recent();
  void done(const Status& st);
  records::StationPick& pick_;
  records::PatientEntry& entry_;
  Hooks hooks_;
  QLineEdit *owner_, *animal_, *id_;
  QMenu* recent_;
};

// The strip under the main window's user and anatomy row, and its status on
// the status bar.
PatientStrip* add_patient_strip(MainWindow& window, records::StationPick& pick, PatientStrip::Hooks hooks);

}  // namespace orvexa
