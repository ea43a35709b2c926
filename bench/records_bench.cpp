// The records edition's owner and animal pages over a practice's tables
// (bench/records_scale makes them), in this process's CPU time: opening the
// tables into the pages and showing them, a refresh when nothing changed
// (what every event and timer tick of the program runs), and a key typed
// into the find box with the refresh and paint that follow it.
//
// usage: orvexa_records_bench ROOT [TEXT]   ROOT as ORVEXA_ROOT (the tables in
//                                          drive_c/vaziriz); TEXT is typed
//        orvexa_records_bench --bare       a bare window until killed: the
//                                          yardstick bench/records_scale measures beside orvex

#include <time.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "chart/chart_tables.h"
#include "core/state.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "platform/themes.h"
#include "records/records.h"
#include "ui/qt_event_loop.h"
#include "ui/records_pages.h"

using namespace orvexa;

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Counts the widgets painted, by class and name: a refresh with nothing
// changed should paint nothing.
class PaintCounter : public QObject {
 public:
  std::map<std::string, int> painted;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      ++painted[std::string(o->metaObject()->className()) + " " + o->objectName().toStdString()];
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvexa_records_bench ROOT [TEXT] | --bare\n");
    return 2;
  }
  QApplication app(argc, argv);
  if (std::strcmp(argv[1], "--bare") == 0) {
    QWidget w;
    w.resize(800, 600);
    w.show();
    return app.exec();
  }
  const std::string text = argc > 2 ? argv[2] : "SMITH";

  Paths paths{std::filesystem::path(argv[1])};
  Files files(paths);
  PosixProcesses processes(paths);
  QtEventLoop loop;
  UnattendedDialogs dialogs("orvexa_records_bench");
  NoDesktop desktop;
  RecordingThemes themes;
  Silence sound;
  Services services{files, processes, loop, dialogs, desktop, themes, sound};
  chart::ChartTables tables(files, Edition::records, [&loop](int ms) { loop.sleep(ms); });
  StationSettings settings;
  Session state;
  state.inst_dir = "c:\\vaziriz";
  state.cur_owner_id = "000001";
  state.cur_animal_id = "000001";

  const double start = cpu_ms();
  records::Records rec(tables, services);
  rec.attach(settings, state, {});
  rec.FormCreate();
  rec.field_captions();
  rec.records_open();
  rec.records_restore();
  const double opened = cpu_ms();
  if (!rec.ready()) {
    std::fprintf(stderr, "orvexa_records_bench: the owner and animal tables did not open\n");
    return 1;
  }
  auto pages = std::make_unique<RecordsPages>(rec, new QWidget);
  pages->resize(1000, 700);
  pages->show();
  settle();
  const double shown = cpu_ms();
  std::printf("tables opened: %.1f ms CPU (%u owners, %u animals)\n", opened - start, tables.patient.record_count(),
              tables.animal.record_count());
  std::printf("pages built and shown: %.1f ms CPU\n", shown - opened);

  // A refresh with nothing changed, as each event and timer tick runs it.
  constexpr int kTicks = 50;
  PaintCounter paints;
  app.installEventFilter(&paints);
  const double ticks = cpu_ms();
  for (int i = 0; i < kTicks; ++i) {
    pages->refresh();
    settle();
  }
  std::printf("refresh with nothing changed: %.3f ms CPU each\n", (cpu_ms() - ticks) / kTicks);
  app.removeEventFilter(&paints);
  for (const auto& [what, n] : paints.painted)
    std::printf("  painted on %d refreshes: %s\n", n, what.c_str());

  // Keys into the find box: the handler, the refresh after it and the paint.
  auto* find = pages->findChild<QLineEdit*>("ed_find");
  find->setFocus();
  settle();
  double worst = 0, total = 0;
  int keys = 0;
  std::string found;
  for (int round = 0; round < 3; ++round) {
    for (char c : text) {
      const double before = cpu_ms();
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(find, &press);
      pages->refresh();  // the event loop's refresh after each event
      settle();
      const double spent = cpu_ms() - before;
      worst = std::max(worst, spent);
      total += spent;
      ++keys;
    }
    found = rec.owner_field("P_LNAME") + ", " + rec.owner_field("P_FNAME");
    for (std::size_t i = 0; i < text.size(); ++i) {
      QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
      QApplication::sendEvent(find, &back);
      pages->refresh();
      settle();
    }
  }
  std::printf("key in the find box: %.2f ms CPU on average, %.2f at worst (%d keys of \"%s\", finding %s)\n",
              total / keys, worst, keys, text.c_str(), found.c_str());
  return 0;
}
