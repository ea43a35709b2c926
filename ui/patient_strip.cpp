/*
 * Lets the operator edit the current patient in two places that share one entry, reached through
 * the StationPick: a strip of three fields in the main window and a dialog with the full set. The
 * strip writes each keystroke into the entry, while the dialog collects its widgets and applies
 * them together when it is confirmed. Either way the entry is changed first, then the pick is
 * told, and the resulting Status goes through PatientStrip::done, which reports a failure, redraws
 * the strip and lets the window refresh.
 */
#include "ui/patient_strip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "records/records.h"
#include "ui/main_window.h"
#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

namespace {

std::string text_of(const QLineEdit* e) { return e->text().toStdString(); }

// Written only when it differs: the operator's cursor and selection stay.
void show_text(QLineEdit* e, const std::string& text) {
  const QString t = qs(text);
  if (e->text() != t) e->setText(t);
}

// Pairs of stored code and shown caption. The blank first row stands for a sex that is not given.
const char* const kSexes[][2] = {{"", ""}, {"M", "Male"}, {"F", "Female"}};

}  // namespace

// ---- the full form ----

QLineEdit* PatientForm::edit(const char* name, const std::string& text) {
  auto* e = new QLineEdit(qs(text), this);
  e->setObjectName(name);
  // Room for a long name without scrolling it.
  e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 26);
  return e;
}

PatientForm::PatientForm(records::StationPick& pick, const std::vector<std::string>& species, QWidget* parent)
    : QDialog(parent), pick_(pick) {
  setObjectName("PatientForm");
  setWindowTitle("Patient");
  // The pick must have an entry here. Its patient is only read to fill the widgets; nothing goes
  // back until take(), so Cancel leaves the entry as it was.
  const records::Patient& p = pick.entry()->patient();
  owner_last_ = edit("pf_owner_last", p.owner_last);
  owner_first_ = edit("pf_owner_first", p.owner_first);
  animal_ = edit("pf_animal", p.animal_name);
  id_ = edit("pf_id", p.patient_id);
  id_->setPlaceholderText("generated when empty");
  species_ = new QComboBox(this);
  species_->setObjectName("pf_species");
  species_->setEditable(true);
  // A species typed by hand is accepted as the current text without being added to the list.
  species_->setInsertPolicy(QComboBox::NoInsert);
  for (const auto& s : species) species_->addItem(qs(s));
  // Must follow the addItem calls: the first item added becomes the current one, and this replaces
  // it with the patient's own species, even when that is empty or not in the list.
  species_->setCurrentText(qs(p.species));
  species_->lineEdit()->setPlaceholderText("the chart's");
  breed_ = edit("pf_breed", p.breed);
  sex_ = new QComboBox(this);
  sex_->setObjectName("pf_sex");
  // The code goes along as the item's data for take() to read back. With sex "F" the match comes
  // when three items are in, so index 2 is chosen; a code outside the table leaves the blank row
  // selected.
  for (const auto& [code, shown] : kSexes) {
    sex_->addItem(shown, QString(code));
    if (p.sex == code) sex_->setCurrentIndex(sex_->count() - 1);
  }
  neutered_ = new QCheckBox("Neutered", this);
  neutered_->setObjectName("pf_neutered");
  neutered_->setChecked(p.neutered);
  dob_ = edit("pf_dob", records::dob_shown(p.dob));
  dob_->setPlaceholderText("month/day/year");
  doctor_ = edit("pf_doctor", p.doctor);
  accession_ = edit("pf_accession", p.accession);
  fault_ = new QLabel(this);
  fault_->setObjectName("pf_fault");
  fault_->setWordWrap(true);
  fault_->setStyleSheet("QLabel { color: #b00020; }");
  fault_->setVisible(false);

  auto* form = new QFormLayout;
  form->addRow("Owner's last name:", owner_last_);
  form->addRow("Owner's first name:", owner_first_);
  form->addRow("Animal's name:", animal_);
  form->addRow("Patient ID:", id_);
  form->addRow("Species:", species_);
  form->addRow("Breed:", breed_);
  auto* sex_row = new QHBoxLayout;
  sex_row->addWidget(sex_, 1);
  sex_row->addWidget(neutered_);
  form->addRow("Sex:", sex_row);
  form->addRow("Birth date:", dob_);
  form->addRow("Referring veterinarian:", doctor_);
  form->addRow("Accession number:", accession_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("pf_buttons");
  auto* new_study = buttons->addButton("New Study", QDialogButtonBox::ActionRole);
  new_study->setObjectName("pf_new_study");
  new_study->setToolTip("The same patient, in a study of its own from the next image on");
  // A refused form keeps the dialog open with the reason showing, since accept() runs only after
  // take() succeeds.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (take()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The fields go into the entry before the new study is begun; if they are refused, no study is
  // begun.
  connect(new_study, &QPushButton::clicked, this, [this] {
    if (!take()) return;
    written_ = pick_.new_study();
    accept();
  });

  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addWidget(fault_);
  v->addStretch(1);
  v->addWidget(buttons);
}

// Builds a fresh Patient from the widgets, with the birth date passed beside it as typed text for
// apply_form to judge. On refusal it shows the reason, returns false and does not call
// entry_changed(). True means the entry took the fields; a failure in the step after that is kept
// in written_ for the strip to report.
bool PatientForm::take() {
  records::Patient p;
  p.owner_last = text_of(owner_last_);
  p.owner_first = text_of(owner_first_);
  p.animal_name = text_of(animal_);
  p.patient_id = text_of(id_);
  p.species = species_->currentText().toStdString();
  p.breed = text_of(breed_);
  p.sex = sex_->currentData().toString().toStdString();
  p.neutered = neutered_->isChecked();
  p.doctor = text_of(doctor_);
  p.accession = text_of(accession_);
  std::string why;
  if (!pick_.entry()->apply_form(p, text_of(dob_), &why)) {
    fault_->setText(qs(why));
    fault_->setVisible(true);
    dob_->setFocus();
    return false;
  }
  fault_->setVisible(false);
  written_ = pick_.entry_changed();
  return true;
}

// ---- the strip ----

PatientStrip::PatientStrip(records::StationPick& pick, Hooks hooks, QWidget* parent)
    : QWidget(parent), pick_(pick), entry_(*pick.entry()), hooks_(std::move(hooks)) {
  setObjectName("patient_strip");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // Each field goes into the entry as it is typed (the refresh after every
  // key must find it there); leaving it settles the visit and writes the
  // header.
  using Field = std::string records::Patient::*;
  // `member` selects which string of the Patient this box edits. The handlers copy it, because
  // they outlive this call.
  const auto field = [&](const char* caption, const char* name, Field member, int stretch) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 6);
    row->addWidget(new QLabel(caption, this));
    row->addWidget(e, stretch);
    // textEdited fires for the operator's typing but not for setText, so render() never feeds back
    // into the entry. Typing "Rex" key by key calls edit() three times, and leaving the box calls
    // entry_changed() once. The whole patient is copied so that the other members keep their
    // values.
    connect(e, &QLineEdit::textEdited, this, [this, member](const QString& t) {
      records::Patient p = entry_.patient();
      p.*member = t.toStdString();
      entry_.edit(p);
    });
    connect(e, &QLineEdit::editingFinished, this, [this] { done(pick_.entry_changed()); });
    return e;
  };
  owner_ = field("Owner:", "pe_owner", &records::Patient::owner_last, 3);
  animal_ = field("Animal:", "pe_animal", &records::Patient::animal_name, 3);
  id_ = field("ID:", "pe_id", &records::Patient::patient_id, 2);
  id_->setPlaceholderText("generated");

  auto* form = new QPushButton("Patient...", this);
  form->setObjectName("bu_patient");
  form->setToolTip("Every field of the patient");
  connect(form, &QPushButton::clicked, this, [this] { open_form(); });
  auto* fresh = new QPushButton("New Patient", this);
  fresh->setObjectName("bu_new_patient");
  fresh->setToolTip("Empties the patient: the next images begin a visit of their own");
  connect(fresh, &QPushButton::clicked, this, [this] { done(pick_.new_patient()); });
  auto* recent = new QPushButton("Recent", this);
  recent->setObjectName("bu_recent");
  recent->setToolTip("The last patients imaged on this station");
  // The button does not take ownership in setMenu, so the menu is made its child to be deleted
  // with it.
  recent_ = new QMenu(recent);
  recent_->setObjectName("recent_patients");
  recent->setMenu(recent_);
  // Filled on each opening, so the list shows the patients recent at that moment.
  connect(recent_, &QMenu::aboutToShow, this, [this] { fill_recent(); });
  for (QPushButton* b : {form, fresh, recent}) row->addWidget(b);

  render();
}

void PatientStrip::render() {
  const records::Patient& p = entry_.patient();
  show_text(owner_, p.owner_last);
  show_text(animal_, p.animal_name);
  show_text(id_, p.patient_id);
}

// A notice takes precedence over the ordinary status.
std::string PatientStrip::status() const {
  if (!entry_.notice().empty()) return entry_.notice();
  return entry_.status();
}

void PatientStrip::fill_recent() {
  recent_->clear();
  const auto& list = entry_.recent();
  if (list.empty()) recent_->addAction("No recent patients")->setEnabled(false);
  // Each action carries a position in the list rather than a patient, so it is valid only for the
  // list as it stood at this filling.
  for (std::size_t i = 0; i < list.size(); ++i)
    recent_->addAction(qs(records::patient_shown(list[i])), this, [this, i] {
      entry_.pick_recent(i);
      done(pick_.entry_changed());
    });
}

// Blocks in exec() until the dialog closes. OK and New Study both end as Accepted and hand on
// their status; Cancel changes nothing. Without a species hook the choice list is empty, though a
// species can still be typed.
void PatientStrip::open_form() {
  PatientForm form(pick_, hooks_.species ? hooks_.species() : std::vector<std::string>{}, window());
  if (form.exec() == QDialog::Accepted) done(form.written());
}

// The common end of every change made here. The strip is redrawn even after a failure, so its
// boxes show what the entry now holds.
void PatientStrip::done(const Status& st) {
  if (!st && hooks_.tell) hooks_.tell(st);
  render();
  if (hooks_.changed) hooks_.changed();
}

PatientStrip* add_patient_strip(MainWindow& window, records::StationPick& pick, PatientStrip::Hooks hooks) {
  // Set before the hooks are moved into the strip. With this default, done() leads to a full
  // window refresh, which runs the row's render below.
  if (!hooks.changed) hooks.changed = [&window] { window.refresh(); };
  auto* strip = new PatientStrip(pick, std::move(hooks), &window);
  auto* status = new QLabel(&window);
  status->setObjectName("patient_status");
  window.statusBar()->addPermanentWidget(status);
  window.add_row(strip, [strip, status] {
    strip->render();
    const QString text = qs(strip->status());
    if (status->text() != text) status->setText(text);
    status->setVisible(!text.isEmpty());
  });
  // Tab goes from the anatomy choice through the patient's fields and buttons.
  QWidget* previous = window.findChild<QWidget*>("cb_region");
  // Links neighbours pair by pair, beginning with cb_region to pe_owner and then pe_owner to
  // pe_animal. A name that is not found skips the pairs it belongs to, and the chain resumes with
  // the next two found.
  for (const char* name : {"pe_owner", "pe_animal", "pe_id", "bu_patient", "bu_new_patient", "bu_recent"}) {
    auto* next = strip->findChild<QWidget*>(name);
    if (previous && next) QWidget::setTabOrder(previous, next);
    previous = next;
  }
  return strip;
}

}  // namespace orvexa
