/*
 * Shows the export logic's models in a modal dialog and carries the operator's clicks, picks and
 * typing back to them. The constructor gives the widgets bindings that copy model to widget; a
 * button's handler calls the logic and then refresh(), which runs the bindings again, so the
 * models decide what is shown. A timer repeats that refresh while the window is open. Folders
 * cross between host paths and station paths on their way to and from the folder picker. The setup
 * window's filter export is here too and uses none of the dialog.
 */
#include "ui/export_window.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "records/cc_filters.h"
#include "ui/widgets.h"

namespace orvexa {

using ui::qs;

// Works on the path's text alone, so a link below a drive folder keeps its place on that drive
// instead of turning into its target. With the root /srv/st, the host folder /srv/st/drive_c/a/b
// becomes "C:\a\b", and /srv/st/drive_c itself becomes "C:\".
std::string station_path_of(const Paths& paths, const std::filesystem::path& host) {
  const std::filesystem::path root = paths.root().lexically_normal();
  const std::filesystem::path rel = host.lexically_normal().lexically_relative(root);
  auto it = rel.begin();
  // The relative path is empty when the two cannot be related, such as one absolute and one
  // relative. A folder outside the root starts with ".." and the root itself gives "."; both fail
  // the drive test below.
  if (rel.empty() || it == rel.end()) return {};
  const std::string drive = it->string();
  // The length is tested first, which makes index 6 valid. "drive_c" has 7 characters and its 'c'
  // maps to 'C'; "drive_C" and "drive_10" are refused.
  if (drive.size() != 7 || drive.rfind("drive_", 0) != 0 || drive[6] < 'a' || drive[6] > 'z') return {};
  std::string out = std::string(1, static_cast<char>(drive[6] - 'a' + 'A')) + ":\\";
  bool first = true;
  for (++it; it != rel.end(); ++it) {
    const std::string part = it->string();
    // A host path ending in a slash has an empty last element; skipping it keeps a trailing
    // backslash off the result.
    if (part.empty() || part == ".") continue;
    // A host name may contain a backslash, but in a station path it would read as a separator and
    // name another folder, so the whole path is refused.
    if (part == ".." || part.find('\\') != std::string::npos) return {};
    if (!first) out += '\\';
    out += part;
    first = false;
  }
  return out;
}

// The models, records, files and dialogs are kept by reference, and the bindings and handlers go
// on using them, so they must outlive the window.
ExportWindow::ExportWindow(records::Tfm_export& fm, records::Records& rec, const Files& files, Dialogs& dialogs,
                           QWidget* parent)
    : QDialog(parent), fm_(fm), rec_(rec), files_(files), dialogs_(dialogs) {
  setObjectName("fm_export");
  setModal(true);
  auto* top = new QVBoxLayout(this);

  auto* owner_row = new QHBoxLayout;
  auto* la_title = new QLabel(this);
  auto* la_owner = new QLabel(this);
  la_owner->setObjectName("la_owner");
  owner_row->addWidget(la_title);
  owner_row->addWidget(la_owner, 1);
  top->addLayout(owner_row);
  bindings_.bind([this, la_title, la_owner] {
    setWindowTitle(qs(fm_.window.caption));
    la_title->setText(qs(fm_.la_title.caption));
    la_owner->setText(qs(fm_.la_owner.caption));
  });

  li_files_ = new QListWidget(this);
  li_files_->setObjectName("li_files");
  li_files_->setSelectionMode(QAbstractItemView::MultiSelection);
  top->addWidget(li_files_, 1);
  connect(li_files_, &QListWidget::itemSelectionChanged, this, [this] {
    // Refilling the list or restoring its selection raises this signal too. With rows 0 and 2
    // selected in the model, restoring row 0 would otherwise copy the still unselected row 2 back
    // and lose it.
    if (refreshing_) return;
    for (int i = 0; i < li_files_->count() && i < static_cast<int>(fm_.li_files.selected.size()); ++i)
      fm_.li_files.selected[static_cast<std::size_t>(i)] = li_files_->item(i)->isSelected();
  });
  bindings_.bind([this] {
    QStringList items;
    for (const auto& t : fm_.li_files.items) items << qs(t);
    QStringList shown;
    for (int i = 0; i < li_files_->count(); ++i) shown << li_files_->item(i)->text();
    // The list is rebuilt only when its texts differ; doing it at each timer tick would keep
    // throwing away the operator's scroll position and current row.
    if (shown != items) {
      li_files_->clear();
      li_files_->addItems(items);
    }
    for (int i = 0; i < li_files_->count() && i < static_cast<int>(fm_.li_files.selected.size()); ++i)
      li_files_->item(i)->setSelected(fm_.li_files.selected[static_cast<std::size_t>(i)]);
  });

  // The click function is captured by value because it runs long after this constructor has
  // returned, the model by reference so that each refresh reads its present state.
  const auto button = [this](ButtonModel& m, const char* name, QWidget* owner, std::function<void()> click) {
    auto* b = new QPushButton(owner);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [this, click] {
      click();
      refresh();
    });
    bindings_.bind([b, &m] {
      b->setText(qs(m.caption));
      b->setEnabled(m.enabled);
    });
    return b;
  };
  // Buttons keep their own width on a wide window: the study list takes
  // the room, it is what the operator reads and picks from.
  auto* select_row = new QHBoxLayout;
  select_row->addWidget(button(fm_.bu_selectall, "bu_selectall", this, [this] { fm_.bu_selectallClick(); }));
  select_row->addWidget(button(fm_.ColorButton3, "ColorButton3", this, [this] { fm_.ColorButton3Click(); }));
  select_row->addStretch(1);
  top->addLayout(select_row);

  const auto radio = [this](RadioModel& m, const char* name, QWidget* owner, std::function<void()> click) {
    auto* r = new QRadioButton(owner);
    r->setObjectName(name);
    // clicked comes from the operator's action and not from setChecked(), so the binding below can
    // set the state without calling the logic again.
    connect(r, &QRadioButton::clicked, this, [this, click] {
      click();
      refresh();
    });
    bindings_.bind([r, &m] {
      r->setText(qs(m.caption));
      r->setChecked(m.checked);
    });
    return r;
  };
  // Radio buttons exclude each other within one parent, so the two group boxes keep the format and
  // the destination as separate choices.
  auto* gb_as = new QGroupBox(this);
  auto* as_row = new QHBoxLayout(gb_as);
  as_row->addWidget(radio(fm_.rb_dicom, "rb_dicom", gb_as, [this] { fm_.rb_dicomClick(); }));
  as_row->addWidget(radio(fm_.rb_jpeg, "rb_jpeg", gb_as, [this] { fm_.rb_jpegClick(); }));
  as_row->addStretch(1);
  top->addWidget(gb_as);

  auto* gb_to = new QGroupBox(this);
  auto* to_box = new QVBoxLayout(gb_to);
  to_box->addWidget(radio(fm_.rb_tocd, "rb_tocd", gb_to, [this] { fm_.rb_tocdClick(); }));
  to_box->addWidget(radio(fm_.rb_tohd, "rb_tohd", gb_to, [this] { fm_.rb_tohdClick(); }));
  auto* folder_row = new QHBoxLayout;
  auto* ed_exdir = new QLineEdit(gb_to);
  ed_exdir->setObjectName("ed_exdir");
  connect(ed_exdir, &QLineEdit::textEdited, this, [this](const QString& t) { fm_.ed_exdir.text = t.toStdString(); });
  folder_row->addWidget(ed_exdir, 1);
  folder_row->addWidget(button(fm_.Panel1, "Panel1", gb_to, [this] { fm_.Panel1Click(); }));
  to_box->addLayout(folder_row);
  top->addWidget(gb_to);
  bindings_.bind([this, gb_as, gb_to, ed_exdir] {
    gb_as->setTitle(qs(fm_.gb_as.caption));
    gb_to->setTitle(qs(fm_.gb_to.caption));
    // setText() moves the cursor to the end, so it is called only when the model holds another
    // text. Typing reaches the model at once through textEdited, which setText() does not raise.
    if (ed_exdir->text() != qs(fm_.ed_exdir.text)) ed_exdir->setText(qs(fm_.ed_exdir.text));
    ed_exdir->setEnabled(fm_.ed_exdir.enabled);
  });

  auto* la_status = new QLabel(this);
  la_status->setObjectName("la_status");
  top->addWidget(la_status);
  bindings_.bind([this, la_status] { la_status->setText(qs(fm_.la_status.caption)); });

  auto* action_row = new QHBoxLayout;
  action_row->addStretch(1);
  action_row->addWidget(button(fm_.bu_makecd, "bu_makecd", this, [this] { fm_.bu_makecdClick(); }));
  action_row->addWidget(button(fm_.ColorButton1, "ColorButton1", this, [this] { fm_.ColorButton1Click(); }));
  top->addLayout(action_row);

  // The logic reaches the window through these functions; accept() ends the exec() that run() is
  // waiting in.
  fm_.show_browse = [this] { browse(); };
  fm_.close_window = [this] { accept(); };
  rec_.show_export = [this] { run(); };
  // The conversions end in the background; what the window shows follows
  // them while it is open (showEvent starts the timer, hideEvent stops it).
  follow_ = new QTimer(this);
  follow_->setInterval(250);
  connect(follow_, &QTimer::timeout, this, [this] { refresh(); });
  resize(ui::opening_size(this, {520, 460}));
}

void ExportWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  follow_->start();
}

void ExportWindow::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  follow_->stop();
}

void ExportWindow::refresh() {
  // The signals the bindings raise are delivered before bindings_.refresh() returns, so a plain
  // flag around the call covers them.
  refreshing_ = true;
  bindings_.refresh();
  refreshing_ = false;
}

void ExportWindow::run() {
  // The owner is set before FormShow(), and refresh() comes before exec(), so the window opens
  // with this owner's contents and not the last one's.
  fm_.owner = {rec_.owner_field("PATIENTID"), rec_.owner_field("P_LNAME"), rec_.owner_field("P_FNAME")};
  fm_.FormShow();
  refresh();
  exec();
}

void ExportWindow::browse() {
  const Paths& paths = files_.paths();
  const std::string start = fm_.db_open.chosen.empty() ? fm_.db_open.initial_dir : fm_.db_open.chosen;
  const QString chosen = QFileDialog::getExistingDirectory(this, qs(fm_.db_open.title), qs(paths.host(start).string()));
  // Cancelling still reports to the logic, with no folder, so it learns that the picker has
  // closed.
  if (chosen.isEmpty()) return fm_.db_openClose(std::nullopt);
  const std::string station = station_path_of(paths, chosen.toStdString());
  // A folder off the drives has no station path: the operator is told and db_openClose() is not
  // called.
  if (station.empty()) {
    const std::string drives = (paths.root() / "drive_x").string();
    dialogs_.show_message("Choose a folder on one of the station's drives (a drive X: is the folder " + drives +
                         "; link a stick or a share there to export onto it).");
    return;
  }
  fm_.db_openClose(station);
}

void RecordsCcFilters::create_cc_filters(const std::string& user_folder) {
  const std::size_t cut = user_folder.find_last_of('\\');
  const std::string inst = cut == std::string::npos ? user_folder : user_folder.substr(0, cut);
  if (const Status st = records::create_cc_filters(tables_, files_, inst); !st && !st.text.empty())
    dialogs_.show_message(st.text);
}

}  // namespace orvexa
