// Every window, page and dialog of the three editions, with a fixed font, at
// the size it opens at and filling the usual screens: no text cut by its
// widget, no widget out of its parent's sight, no two siblings on top of each
// other, no window opening larger than the screen.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <cctype>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "station_fixture.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "chart/tables.h"
#include "engine/table.h"
#include "records/makecd.h"
#include "records/patient_entry.h"
#include "records/station_pick.h"
#include "setup/network_page.h"
#include "setup/tech_chart.h"
#include "ui/export_window.h"
#include "ui/gxr_dialog.h"
#include "ui/main_window.h"
#include "ui/network_page.h"
#include "ui/patient_strip.h"
#include "ui/procedures_page.h"
#include "ui/records_pages.h"
#include "ui/records_settings.h"
#include "ui/review_window.h"
#include "ui/setup_window.h"
#include "ui/tech_chart_window.h"
#include "ui/worklist_button.h"

namespace orvexa::testing {
namespace {

// The font the check measures with: installed by scripts/bootstrap
// (fonts-liberation2), and at the size today's desktops default to, wider
// than the small bitmap font the windows were drawn for.
constexpr const char* kFamily = "Liberation Sans";
constexpr int kPoints = 10;

struct Screen {
  const char* name;
  QSize size;
};
const Screen kScreens[] = {{"1024x768", {1024, 768}}, {"1366x768", {1366, 768}}, {"1920x1080", {1920, 1080}}};

// Qt gives its own helper widgets names that start with `qt_`, such as the viewport of a scroll
// area. They are left out of the geometry findings and of the paths, but the walk still goes
// through them to the widgets inside.
bool internal(const QWidget* w) { return w->objectName().startsWith("qt_"); }

QString name_of(const QWidget* w) {
  QString n = w->objectName();
  if (n.isEmpty() || internal(w)) n = w->metaObject()->className();
  return n;
}

// Builds the path from the window down to `w`. Nameless ancestors are dropped, while a nameless
// `w` is shown by its class, as in `window/page/QLabel`. Two nameless siblings of one class
// therefore share a path, and the same complaint about both is stored once.
QString path_of(const QWidget* w) {
  QStringList parts;
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    if (!internal(p) && !p->objectName().isEmpty()) parts.prepend(p->objectName());
    if (p->isWindow()) break;
  }
  if (w->objectName().isEmpty() || internal(w)) parts.append(w->metaObject()->className());
  return parts.join('/');
}

// With this flag "&Save" is measured as "Save", since the ampersand marks a shortcut and takes no
// room. Line breaks in the text count towards the height.
QSize text_size(const QFontMetrics& fm, const QString& text) {
  return fm.size(Qt::TextShowMnemonic, text);
}

// Collects findings as text in a set. A window is walked again for each of its tab pages, so a
// fault in a part that stays in sight is met several times but reported once.
class FitCheck {
 public:
  std::set<std::string> findings;

  void window(QWidget* w) { walk(w); }

 private:
  void add(const QWidget* w, const QString& what) {
    findings.insert((path_of(w) + ": " + what).toStdString());
  }
  static QString sz(QSize s) { return QString("%1x%2").arg(s.width()).arg(s.height()); }

  // Reports a text when either its width or its height exceeds the room; an exact match fits.
  void need(const QWidget* w, const QString& text, QSize need, QSize room) {
    if (need.width() > room.width() || need.height() > room.height())
      add(w, QString("\"%1\" needs %2, has %3").arg(text, sz(need), sz(room)));
  }

  // Picks the measure by widget class, as each draws its text in a different part of its area.
  // Widgets of other classes pass without a text check, and their children are still reached by
  // walk().
  void text_fits(QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    QStyle* style = w->style();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      // Plain font metrics would count the tags of rich text as letters, and a label with a
      // picture draws no text, so both are skipped.
      if (l->text().isEmpty() || !l->pixmap().isNull() || Qt::mightBeRichText(l->text())) return;
      // An unset indent is -1, which max() turns into 0. With a margin of 2 and an indent of 6,
      // `m` is 10, so a 100-pixel contents area leaves 90 for the text.
      const int m = 2 * l->margin() + std::max(0, l->indent());
      const QRect r = l->contentsRect();
      if (l->wordWrap()) {
        // A wrapped label can always trade width for height, so the question is how tall the text
        // becomes at the present width.
        const int h = l->heightForWidth(l->width());
        if (h > l->height()) add(w, QString("\"%1\" wraps to %2 pixels, has %3").arg(l->text()).arg(h).arg(l->height()));
      } else {
        need(w, l->text(), text_size(fm, l->text()), QSize(r.width() - m, r.height() - 2 * l->margin()));
      }
    } else if (auto* b = qobject_cast<QCheckBox*>(w); b || qobject_cast<QRadioButton*>(w)) {
      auto* a = static_cast<QAbstractButton*>(w);
      if (a->text().isEmpty()) return;
      // The width hint includes the box or circle and its gap, which the text has to share the
      // widget with. For the height just the font counts, because a hint may ask for more than the
      // text needs.
      need(w, a->text(), QSize(a->sizeHint().width(), fm.height()), a->size());
    } else if (auto* p = qobject_cast<QPushButton*>(w)) {
      if (p->text().isEmpty()) return;
      QStyleOptionButton opt;
      opt.initFrom(p);
      opt.text = p->text();
      // The style says which area is left inside the button's bevel, so the text is held against
      // that and not against the whole button.
      const QRect r = style->subElementRect(QStyle::SE_PushButtonContents, &opt, p);
      QSize n = text_size(fm, p->text());
      // An icon stands beside the text: one 16 pixels wide adds 20 to the width needed, counting a
      // gap of 4.
      if (!p->icon().isNull()) n.rwidth() += p->iconSize().width() + 4;
      need(w, p->text(), n, r.size());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (g->title().isEmpty()) return;
      // A checkable group box draws a check box before its title, so its width and a gap of 4 are
      // added. A further 8 pixels are allowed for the ends of the title.
      const int indicator = g->isCheckable() ? style->pixelMetric(QStyle::PM_IndicatorWidth) + 4 : 0;
      need(w, g->title(), QSize(text_size(fm, g->title()).width() + indicator + 8, fm.height()),
           QSize(g->width(), g->height()));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const int frame = e->hasFrame() ? 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
      const QMargins tm = e->textMargins();
      // Besides the frame and margins, 4 pixels are held back at the sides: a 100-pixel field with
      // a 1-pixel frame and no margins has 94 for text. An empty field is checked too, so one too
      // low for a line of type is reported.
      const QSize room(e->width() - frame - tm.left() - tm.right() - 4, e->height() - frame - tm.top() - tm.bottom());
      need(w, e->text(), QSize(fm.horizontalAdvance(e->text()), fm.height()), room);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      QStyleOptionComboBox opt;
      opt.initFrom(c);
      opt.editable = c->isEditable();
      opt.frame = c->hasFrame();
      // The edit field is what remains beside the arrow, and its place depends on `editable` and
      // `frame`, so both are copied into the option first. The text measured is the current
      // item's, not the others in the list.
      const QRect r = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
      need(w, c->currentText(), QSize(fm.horizontalAdvance(c->currentText()), fm.height()), r.size());
    } else if (auto* t = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < t->count(); ++i) {
        if (!t->isTabVisible(i)) continue;
        const QRect r = t->tabRect(i);
        // A tab bar that is too narrow scrolls its tabs, so a tab not wholly inside the bar counts
        // as out of sight. The others need their text plus 8 pixels across.
        if (!t->rect().contains(r)) add(w, QString("tab \"%1\" is out of sight").arg(t->tabText(i)));
        else need(w, t->tabText(i), text_size(fm, t->tabText(i)), QSize(r.width() - 8, r.height()));
      }
    } else if (auto* v = qobject_cast<QTableView*>(w)) {
      grid_fits(v);
    }
  }

  // Headers and cells of a grid; every row and column either in sight or
  // reachable with a scroll bar.
  void grid_fits(QTableView* v) {
    const QAbstractItemModel* m = v->model();
    if (!m) return;
    QHeaderView* h = v->horizontalHeader();
    QFont hf = h->font();
    hf.setBold(h->highlightSections());  // the current row's columns have bold captions
    const QFontMetrics hfm(hf);
    const QFontMetrics cfm(v->font());
    const int margin = 2 * v->style()->pixelMetric(QStyle::PM_HeaderMargin);
    // The item's text margins, and the grid line drawn inside the cell.
    const int cell_margin =
        2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1) + (v->showGrid() ? 1 : 0);
    const QFontMetricsF cfmf(v->font());
    // A visible scroll bar makes whatever lies past the edge reachable, so it turns off the edge
    // check in its direction. The checks of single headers, cells and row heights still apply.
    const bool hscroll = v->horizontalScrollBar()->isVisible();
    const bool vscroll = v->verticalScrollBar()->isVisible();
    for (int c = 0; c < m->columnCount(); ++c) {
      if (v->isColumnHidden(c)) continue;
      const int width = v->columnWidth(c);
      const QString title = m->headerData(c, Qt::Horizontal).toString();
      if (h->isVisible()) {
        // A wrapping header needs its longest word across and its wrapped
        // lines down; else each line across.
        const bool wraps = h->defaultAlignment() & Qt::TextWordWrap;
        int widest = 0;
        // A header "Region order" that wraps is measured as "Region" and "order", since a line can
        // break between them but not inside a word. Without wrapping, the split is at line breaks
        // alone.
        for (const QString& part : title.split(wraps ? QRegularExpression("\\s+") : QRegularExpression("\n")))
          widest = std::max(widest, hfm.horizontalAdvance(part));
        if (widest + margin > width)
          add(v, QString("column %1 header \"%2\" needs %3, has %4").arg(c).arg(title).arg(widest + margin).arg(width));
        // The 10000-pixel height leaves the text free to grow, so the result is the height it
        // really takes at this width. max() keeps the width positive where the column is narrower
        // than its margins.
        const int high =
            hfm.boundingRect(QRect(0, 0, std::max(1, width - margin), 10000), wraps ? Qt::TextWordWrap : 0, title).height();
        if (high > h->height())
          add(v, QString("header \"%1\" needs %2 pixels high, has %3").arg(title).arg(high).arg(h->height()));
      }
      // One pixel of overhang is tolerated: in a 400-pixel viewport a column at 300 may be 101
      // wide, and 102 is reported.
      if (!hscroll && v->columnViewportPosition(c) + width > v->viewport()->width() + 1)
        add(v, QString("column %1 \"%2\" is cut by the grid's edge").arg(c).arg(title));
      for (int r = 0; r < m->rowCount(); ++r) {
        if (v->isRowHidden(r)) continue;
        const QString text = m->data(m->index(r, c)).toString();
        if (text.isEmpty()) continue;
        // Drawn at its exact advance: a fraction of a pixel more than the
        // room elides the text.
        const int n = static_cast<int>(std::ceil(cfmf.horizontalAdvance(text))) + cell_margin;
        // An advance of 40.2 counts as 41 before the margins are added. The first value too wide
        // ends the column's loop, so a long table gives one finding a column and not one a row.
        if (n > width) {
          add(v, QString("column %1 \"%2\" value \"%3\" needs %4, has %5").arg(c).arg(title, text).arg(n).arg(width));
          break;
        }
      }
    }
    for (int r = 0; r < m->rowCount(); ++r) {
      if (v->isRowHidden(r)) continue;
      if (v->rowHeight(r) < cfm.height()) add(v, QString("row %1 is %2 pixels high").arg(r).arg(v->rowHeight(r)));
      // The rows below a cut row lie further down still, so the loop stops at the first. This
      // message counts rows from 1, while the height message above uses the index from 0.
      if (!vscroll && v->rowViewportPosition(r) + v->rowHeight(r) > v->viewport()->height() + 1) {
        add(v, QString("row %1 of %2 is cut by the grid's edge").arg(r + 1).arg(m->rowCount()));
        break;
      }
    }
  }

  // Children laid out by Qt inside a scroll area's viewport may be larger
  // than it: that is what the scroll bars are for.
  static bool scrolled(const QWidget* parent) {
    return parent->objectName() == "qt_scrollarea_viewport";
  }

  // Checks `w`, then the places of its visible children, then goes down into each. A hidden widget
  // ends the walk there, and the pages behind the current tab are hidden, which is why
  // check_all_pages() turns the pages and walks again.
  void walk(QWidget* w) {
    if (!w->isVisible()) return;
    text_fits(w);
    QList<QWidget*> kids;
    for (QObject* o : w->children()) {
      auto* k = qobject_cast<QWidget*>(o);
      // A dialog can be a child object and still be a window of its own. Its position is on the
      // screen and not inside `w`, so comparing it with siblings here would mean nothing.
      if (k && !k->isWindow() && k->isVisible()) kids.append(k);
    }
    for (QWidget* k : kids) {
      // A child's geometry is in its parent's coordinates, so it compares directly with rect(),
      // which starts at 0,0.
      if (!internal(k) && !scrolled(w) && !w->rect().contains(k->geometry()))
        add(k, QString("at %1,%2 %3 is outside %4 (%5)")
                   .arg(k->x()).arg(k->y()).arg(sz(k->size()), name_of(w), sz(w->size())));
    }
    for (int i = 0; i < kids.size(); ++i) {
      // Starting at i + 1 visits each pair once, and the finding is filed under the earlier child.
      // Widgets that merely touch pass: one 50 wide at x 0 and another at x 50 share no pixel.
      for (int j = i + 1; j < kids.size(); ++j) {
        if (internal(kids[i]) || internal(kids[j]) || scrolled(w)) continue;
        if (kids[i]->geometry().intersects(kids[j]->geometry()))
          add(kids[i], QString("overlaps %1").arg(path_of(kids[j])));
      }
    }
    // The recursion also enters Qt's helpers and scrolled contents, which were spared the geometry
    // checks: the texts inside them must still fit.
    for (QWidget* k : kids) walk(k);
  }
};

// Brings the page holding `w` to the front, and the pages holding that one.
void bring_forward(QWidget* w) {
  // QTabWidget keeps its pages in an inner stack of this name, so a widget whose parent is that
  // stack is a page. The climb goes on to the window: for a grid on an inner page within an outer
  // page, the inner tab is switched first, then the outer.
  for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
    QWidget* stack = p->parentWidget();
    if (!stack || stack->objectName() != "qt_tabwidget_stackedwidget") continue;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (tabs && tabs->currentWidget() != p) tabs->setCurrentWidget(p);
  }
}

void settle() {
  // Handling a resize or a page change can post further layout events, so the queue is run several
  // times before anything is measured.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// With ORVEXA_FIT_SHOTS set to a folder, each page checked is saved there
// as a picture to look at.
void shoot(QWidget* window, const std::string& shot, int page) {
  const char* dir = std::getenv("ORVEXA_FIT_SHOTS");
  if (!dir || !*dir || shot.empty()) return;
  std::string file = shot + "-" + std::to_string(page) + ".png";
  // Other characters become underscores, so "worklist pick (station) opened" at page 0 is saved as
  // worklist_pick__station__opened-0.png. Replacing slashes also keeps the name from pointing into
  // a subfolder.
  for (char& ch : file)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '.') ch = '_';
  window->grab().save(QString::fromStdString((fs::path(dir) / file).string()));
}

// Every page of every tab set in `window`, checked in turn.
std::set<std::string> check_all_pages(QWidget* window, const std::string& shot) {
  // One FitCheck serves the whole window. It is walked first as it stands, which is the single
  // pass a window without tabs gets, and then once for each tab that is visible.
  FitCheck check;
  settle();
  check.window(window);
  int page = 0;
  shoot(window, shot, page++);
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (!tabs->isTabVisible(i)) continue;
      // A tab set nested in another's back page is hidden until that page is in front, so this
      // must come before the visibility test below.
      bring_forward(tabs);
      if (!tabs->isVisible()) break;  // on a page its edition hides
      tabs->setCurrentIndex(i);
      // A page that was behind gets its layout when it is shown, so measuring before the events
      // have run would see stale positions.
      settle();
      check.window(window);
      shoot(window, shot, page++);
    }
  }
  return check.findings;
}

// A window as the station builds it; `open` runs what showing it runs.
struct Window {
  std::string name;
  // Members are destroyed from the last to the first, so the widgets under `owner` go before the
  // models they refer to, and the station goes after those built on it. Keep a new model above
  // `owner`, and below whatever it uses itself.
  std::unique_ptr<Station> station;
  std::unique_ptr<Ttc_form> tc;
  std::unique_ptr<NetworkPage> network;
  std::unique_ptr<records::Tfm_export> fm_export;
  // The station edition's patient, behind its strip and form.
  std::unique_ptr<records::PatientEntry> entry;
  std::unique_ptr<records::StationPick> pick;
  std::unique_ptr<QWidget> owner;
  // The widget to show and measure, not owned here. It may be `owner` itself or a dialog reached
  // through it, as with the generator control, where the main window is kept but never shown.
  QWidget* widget = nullptr;
};

using Maker = std::function<void(Window&)>;

// A user whose chart has a species, a region and five sizes with their
// values, for the grids to show.
void chart_user(Station& st, Settings settings = {{"cr_present", "YES"}, {"cr_type", "K"}, {"dr_present", "YES"}}) {
  // Set after the caller's settings are taken, so each configuration gets the same unit name.
  // `settings` is a copy, which leaves the caller's list unchanged.
  settings["unit_name"] = "GXR";
  st.add_user("alice", settings);
  const fs::path alice = st.inst() / "alice";
  add_row(alice, "SPECIES", {{"SPECIES", "Canine"}, {"SP_ORDER", "01"}});
  add_row(alice, "REGIONS", {{"SPECIES", "Canine"}, {"REGION", "Thorax"}, {"RE_ORDER", "01"}});
  for (auto [size, kvp, order] : {std::tuple{"10", "60", "01"}, std::tuple{"*14", "70", "02"}, std::tuple{"18", "80", "03"},
                                  std::tuple{"22", "90", "04"}, std::tuple{"26", "100", "05"}})
    add_row(alice, "TECH", {{"SPECIES", "CANINE"}, {"REGION", "THORAX"}, {"SIZE", size}, {"KVP", kvp}, {"TE_ORDER", order}});
  // The worklist's procedures as a practice names them, for the setup
  // window's table of them.
  std::ofstream(st.inst() / "procedures.txt", std::ios::binary)
      << "RP-THX-2V|Canine|Thorax|14\r\nThorax, lateral and ventrodorsal|Canine|Thorax\r\n";
}

// Owners and animals with values as long as their fields hold, for the
// records edition's grids.
void records_tables(Station& st) {
  // The tables must exist before rows can be added. PATIENTID ties each animal to its owner, so
  // the IDs in the ANIMAL rows have to match those in PATIENT.
  engine::create_table(st.inst() / "patient.dbf", chart::patient_fields());
  engine::create_table(st.inst() / "animal.dbf", chart::animal_fields());
  add_row(st.inst(), "PATIENT",
          {{"PATIENTID", "000001"}, {"P_LNAME", "Vandenberghe-Smith"}, {"P_FNAME", "Maximilian"},
           {"CITY", "Minneapolis"}, {"STATE", "MN"}, {"ZIP", "55401-2233"}, {"ADD1", "1234 Westminster Boulevard"},
           {"PHONE", "612-555-0199"}});
  add_row(st.inst(), "PATIENT", {{"PATIENTID", "000002"}, {"P_LNAME", "Lee"}, {"P_FNAME", "Ann"}});
  add_row(st.inst(), "ANIMAL",
          {{"PATIENTID", "000001"}, {"ANIMALID", "000001"}, {"A_NAME", "Sir Barkington III"},
           {"SPECIES", "Canine"}, {"BREED", "Labrador Retriever"}, {"SEX", "M"}, {"NEUTERED", "Y"},
           {"DOB", "20190412"}, {"DOCTOR", "Dr. Henrietta Worthington"}});
  // The owner first in name order has one too, so the animal page shows rows.
  add_row(st.inst(), "ANIMAL",
          {{"PATIENTID", "000002"}, {"ANIMALID", "000002"}, {"A_NAME", "Whiskers von Purr"},
           {"SPECIES", "Feline"}, {"BREED", "Norwegian Forest Cat"}, {"SEX", "F"}, {"NEUTERED", "N"},
           {"DOB", "20210101"}, {"DOCTOR", "Dr. Bartholomew Fitzger"}});
}

// The station edition's patient entry and the pick that writes its header.
void patient_entry(Window& w) {
  w.entry = std::make_unique<records::PatientEntry>(w.station->files);
  w.pick = std::make_unique<records::StationPick>(w.station->files);
  // The pick works on the entry, so the entry is made first, and it is declared first in Window so
  // that it also outlives the pick.
  w.pick->attach_entry(*w.entry);
}

// The main window as the edition builds it: the records edition's owner
// and animal pages around the station's controls, the station edition's
// patient strip among them.
MainWindow* main_window(Window& w) {
  auto* m = new MainWindow(w.station->form);
  w.owner.reset(m);
  if (w.station->form.edition() == Edition::station) {
    // add_patient_strip() is given `*w.pick`, which is null until patient_entry() has run.
    patient_entry(w);
    add_patient_strip(*m, *w.pick, {});
  }
  if (w.station->records) {
    // takeCentralWidget() hands the old central widget over without deleting it, so that the new
    // pages can hold it. Calling setCentralWidget() alone would delete the station's controls.
    auto* pages = new RecordsPages(*w.station->records, m->takeCentralWidget());
    m->setCentralWidget(pages);
    pages->on_changed = [m] { m->refresh(); };
  }
  return m;
}

// The setup window with the pages the program adds to it.
SetupWindow* setup_window(Window& w) {
  auto* s = new SetupWindow(w.station->setup);
  w.owner.reset(s);
  w.network = std::make_unique<NetworkPage>(w.station->files);
  // The callbacks below hold this plain pointer because the station belongs to `w`, which outlives
  // the window. They ask for `inst_dir` when called, so a session that changes later is still
  // followed.
  Station* st = w.station.get();
  add_network_page(*s, *w.network, [st] { return st->form.session().inst_dir; }, [] {});
  if (st->form.edition() != Edition::earlier)
    add_procedures_page(*s, st->files, st->tables, [st] { return st->form.session().inst_dir; });
  if (st->records) add_records_settings(*s, st->setup, *st->records, [] {});
  return s;
}

// Lists makers and not finished windows, so a station exists just while its window is tested.
// Three editions with three configurations and a setup window each give 12 entries. The generator,
// review and export windows, two worklist picks, the patient form and the chart preview bring the
// list to 19.
std::vector<std::pair<std::string, Maker>> windows() {
  std::vector<std::pair<std::string, Maker>> all;
  for (Edition e : {Edition::station, Edition::earlier, Edition::records}) {
    const std::string ed = edition_name(e);
    // The scanners' pages and the panels' each come with their settings.
    const std::vector<std::pair<std::string, Settings>> configs = {
        {"Kodak and DR", {{"cr_present", "YES"}, {"cr_type", "K"}, {"dr_present", "YES"}}},
        {"AllPro, adjustable voltage", {{"cr_present", "YES"}, {"cr_type", "AP"}, {"adjvolt", "YES"}}},
        {"DRTech", {{"dr_present", "YES"}, {"capdevice", "DRTech 810"}}},
    };
    for (const auto& [config, settings] : configs) {
      // `settings` is captured by copy because `configs` ends with this turn of the loop, long
      // before the maker is run.
      all.emplace_back("main window (" + ed + ", " + config + ")", [e, settings](Window& w) {
        w.station = std::make_unique<Station>(e, e == Edition::records);
        chart_user(*w.station, settings);
        if (e == Edition::records) records_tables(*w.station);
        MainWindow* m = main_window(w);
        m->show_form();
        if (auto* pages = dynamic_cast<RecordsPages*>(m->centralWidget())) pages->refresh();
        // Setting the index in the model does not run the handler, so it is called by hand, as a
        // choice by the operator would. An empty species list is left alone. The refresh() that
        // follows then shows the result.
        if (w.station->form.cb_species.items.size() > 0) {
          w.station->form.cb_species.item_index = 0;
          w.station->form.cb_speciesSelect();
        }
        m->refresh();
        w.widget = m;
      });
    }
    all.emplace_back("setup (" + ed + ")", [e](Window& w) {
      w.station = std::make_unique<Station>(e, e == Edition::records);
      chart_user(*w.station);
      if (e == Edition::records) records_tables(*w.station);
      w.station->form.FormShow();
      SetupWindow* s = setup_window(w);
      s->open_form();
      w.widget = s;
    });
  }
  all.emplace_back("generator control", [](Window& w) {
    w.station = std::make_unique<Station>();
    auto* m = new MainWindow(w.station->form);
    w.owner.reset(m);
    w.widget = m->gxr_dialog();
  });
  all.emplace_back("review window", [](Window& w) {
    w.station = std::make_unique<Station>();
    auto* m = new MainWindow(w.station->form);
    w.owner.reset(m);
    w.widget = m->review_window();
  });
  all.emplace_back("export window", [](Window& w) {
    w.station = std::make_unique<Station>(Edition::records, true);
    Files& files = w.station->files;
    const std::string store = "c:\\Program Files\\ClearCanvas\\ClearCanvas Workstation\\filestore\\";
    for (const auto& [folder, desc] : {std::pair{"s1", "Skull"}, std::pair{"s2", "Thorax, lateral and ventrodorsal"}}) {
      files.make_folder(store + folder);
      files.write_atomic(store + folder + "\\studyXml.xml",
                         std::string("<a Tag=\"00100020\" VR=\"LO\">000001 <a Tag=\"00080020\" VR=\"DA\">20100910 ") +
                             "<a Tag=\"00080030\" VR=\"TM\">124233 <a Tag=\"00081030\" VR=\"LO\">" + desc + "</a>\n");
    }
    w.fm_export = std::make_unique<records::Tfm_export>(w.station->services);
    auto* x = new ExportWindow(*w.fm_export, *w.station->records, files, w.station->dialogs);
    w.owner.reset(x);
    // The ID matches the one in both study files, and it has to be in place before FormShow(). The
    // second study's long description is there to strain the list.
    w.fm_export->owner = {"000001", "Vandenberghe-Smith", "Maximilian"};
    w.fm_export->FormShow();
    x->refresh();
    w.widget = x;
  });
  for (bool can_clear : {false, true}) {
    all.emplace_back(std::string("worklist pick") + (can_clear ? " (station)" : " (records)"), [can_clear](Window& w) {
      w.station = std::make_unique<Station>();
      net::WorklistItem a;
      a.patient_name = "Barkington^Sir^III";
      a.patient_id = "000001000001";
      a.species = "Canine";
      a.responsible_person = "Vandenberghe-Smith^Maximilian";
      a.accession = "ACC2026121800017";
      a.requested_procedure = "Thorax, lateral and ventrodorsal";
      // The second item keeps the first one's long texts apart from the name and accession, so the
      // box is measured with short and long values together.
      net::WorklistItem b = a;
      b.patient_name = "Rex";
      b.accession = "A2";
      auto* box = new WorklistPickBox({a, b}, can_clear, nullptr);
      w.owner.reset(box);
      w.widget = box;
    });
  }
  all.emplace_back("patient form", [](Window& w) {
    w.station = std::make_unique<Station>();
    patient_entry(w);
    records::Patient p;
    p.owner_last = "Vandenberghe-Smith";
    p.owner_first = "Maximilian";
    p.animal_name = "Sir Barkington III";
    p.patient_id = "000001000001";
    p.breed = "Labrador Retriever";
    p.doctor = "Dr. Henrietta Worthington";
    p.accession = "ACC2026121800017";
    // The patient is put into the entry before the form is built on the pick attached to it, so
    // the form has these long values to show.
    w.entry->edit(p);
    auto* form = new PatientForm(*w.pick, {"Canine", "Feline", "Equine"}, nullptr);
    w.owner.reset(form);
    w.widget = form;
  });
  all.emplace_back("chart report preview", [](Window& w) {
    w.station = std::make_unique<Station>();
    chart_user(*w.station);
    w.station->form.FormShow();
    w.tc = std::make_unique<Ttc_form>(w.station->form, w.station->tables);
    auto* p = new TechChartPreview(*w.tc, nullptr, nullptr);
    w.owner.reset(p);
    w.widget = p;
  });
  return all;
}

// Sets the measuring font for the whole application before a test builds its widgets, and puts the
// old one back afterwards so that other tests are not affected.
class WindowsFit : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = QApplication::font();
    QFont f(kFamily, kPoints);
    QApplication::setFont(f);
    // Qt quietly substitutes another family when the one asked for is absent, and the measurements
    // would then mean little. QFontInfo tells which font is really used. A fatal failure here
    // skips the test body, while TearDown() still runs.
    const QString got = QFontInfo(QApplication::font()).family();
    if (got != kFamily)
      FAIL() << "the font " << kFamily << " is not installed (scripts/bootstrap installs fonts-liberation2); got "
             << got.toStdString();
  }
  void TearDown() override { QApplication::setFont(saved_); }

 private:
  QFont saved_;
};

// Takes each window through four sizes, its opening size and the three screens, which makes 76
// passes for the 19 windows. Findings are non-fatal, so one run reports them for every window.
TEST_F(WindowsFit, EveryWindowShowsItsTextsAtItsOpeningSizeAndOnEveryScreen) {
  std::ostringstream table;
  for (const auto& [name, make] : windows()) {
    SCOPED_TRACE(name);
    Window w;
    make(w);
    ASSERT_NE(w.widget, nullptr);
    w.widget->show();
    settle();
    // Read before any resizing, and after the events have run, since showing a window can still
    // change its size.
    const QSize opened = w.widget->size();
    // It opens within the screen it is on (the offscreen platform's), as it
    // would on any of the others.
    const QSize screen = w.widget->screen()->availableGeometry().size();
    EXPECT_TRUE(opened.width() <= screen.width() && opened.height() <= screen.height())
        << "opens at " << opened.width() << "x" << opened.height() << ", larger than its " << screen.width() << "x"
        << screen.height() << " screen";
    table << name << ": opens at " << opened.width() << "x" << opened.height();
    std::vector<std::pair<std::string, QSize>> sizes = {{"opened", opened}};
    for (const Screen& s : kScreens) sizes.emplace_back(std::string("filling ") + s.name, s.size);
    for (const auto& [label, size] : sizes) {
      SCOPED_TRACE(label);
      // With a minimum hint of 1100x700, the 1024x768 screen gives 1100x768. The check below
      // reports that as too large, and the texts are then judged at a size the layout can really
      // take. An invalid hint of -1 changes nothing.
      w.widget->resize(size.expandedTo(w.widget->minimumSizeHint()).boundedTo(QSize(4096, 4096)));
      settle();
      if (label != "opened" && (w.widget->width() > size.width() || w.widget->height() > size.height()))
        ADD_FAILURE() << "needs at least " << w.widget->width() << "x" << w.widget->height();
      const auto found = check_all_pages(w.widget, name + " " + label);
      table << "; " << label << " " << (found.empty() ? "fits" : std::to_string(found.size()) + " cut");
      for (const auto& f : found) ADD_FAILURE() << f;
    }
    table << "\n";
    w.widget->hide();
  }
  std::cout << table.str();
}

}  // namespace
}  // namespace orvexa::testing

namespace orvexa::testing {
namespace {

// The setup window's technique grid has twenty columns: on a 1024-pixel
// screen they all show side by side, none reached only by scrolling.
TEST_F(WindowsFit, TheSetupTechniqueColumnsShowWithoutScrollingOnASmallScreen) {
  // `st` is declared before the window, which refers to its setup, so the window is destroyed
  // first.
  Station st;
  chart_user(st);
  st.form.FormShow();
  SetupWindow window(st.setup);
  window.open_form();
  window.show();
  window.resize(1024, 768);
  // The grid counts as hidden while its page is behind another, and a hidden grid has no settled
  // column positions to measure.
  bring_forward(window.tech_grid());
  settle();
  QTableWidget* grid = window.tech_grid();
  ASSERT_TRUE(grid->isVisible());
  EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
  int last = -1;
  for (int c = 0; c < grid->columnCount(); ++c)
    if (!grid->isColumnHidden(c)) last = c;
  // Guards the check below against passing for the wrong reason: with most columns hidden, the
  // rest would fit easily. It also catches -1, the value left when no column is shown.
  ASSERT_GE(last, 10);
  // The right edge of the last visible column must lie inside the viewport. Unlike the general
  // grid check, this allows no extra pixel.
  EXPECT_LE(grid->columnViewportPosition(last) + grid->columnWidth(last), grid->viewport()->width());
}

}  // namespace
}  // namespace orvexa::testing
