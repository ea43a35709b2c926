#include "ui/run_station.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "chart/chart_tables.h"
#include "core/texts.h"
#include "devices/gxr/link.h"
#include "devices/camera/tool_link.h"
#include "devices/dental/sane_dental.h"
#include "devices/panel_programs.h"
#include "devices/portable/serial_link.h"
#include "devices/scanner_control.h"
#include "devices/unconnected.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/serial.h"
#include "platform/stop_signals.h"
#include "platform/udp.h"
#include "platform/x11/x11_desktop.h"
#include "records/records.h"
#include "records/station_pick.h"
#include "records/worklist_pick.h"
#include "setup/network_page.h"
#include "setup/setup.h"
#include "station/form1.h"
#include "ui/command_line.h"
#include "ui/main_window.h"
#include "ui/network_page.h"
#include "ui/panel_messages.h"
#include "ui/patient_strip.h"
#include "ui/procedures_page.h"
#include "ui/worklist_button.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_event_loop.h"
#ifdef ORVEXA_QT_SOUND
#include "ui/qt_sound.h"
#endif
#include "ui/qt_themes.h"
#include "ui/export_window.h"
#include "ui/records_pages.h"
#include "ui/records_settings.h"
#include "ui/setup_window.h"

namespace orvexa {

namespace {

bool unattended() {
  const char* v = std::getenv("ORVEXA_UNATTENDED");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

int run_station(Edition edition, int argc, char** argv) {
  if (const auto status = answer_command_line(edition, argc, argv)) return *status;
  // While the program has only this thread: every thread Qt, SANE or DCMTK
  // starts later inherits the block, so none of them can take a stop by a
  // handler a library set. Not before the command line is answered: the
  // display probe may wait on an X server that never answers, and a stop must
  // still end the program then.
  const bool signals_ok = install_stop_signals();

  QApplication app(argc, argv);
  QApplication::setApplicationName(texts::kAppTitle);
  // No display name: the platform would append it to every window title,
  // and other programs find the station's windows by their exact titles.
  if (!signals_ok) std::cerr << texts::kAppTitle << ": cannot watch for stop signals: " << std::strerror(errno) << '\n';

  Paths paths(Paths::default_root());
  Files files(paths);
  PosixProcesses processes(paths);
  QtEventLoop loop;
  std::unique_ptr<Dialogs> dialogs;
  if (unattended()) dialogs = std::make_unique<UnattendedDialogs>(texts::kAppTitle);
  else dialogs = std::make_unique<QtDialogs>(texts::kAppTitle);
  // Other programs' windows on the X display; without one, none are seen.
  std::unique_ptr<X11Desktop> x11 = X11Desktop::open(loop);
  NoDesktop no_desktop;
  Desktop& desktop = x11 ? static_cast<Desktop&>(*x11) : no_desktop;
  // The logic names the theme when it reads the settings, before the first
  // paint; the earlier build has no themes and keeps Qt's own look.
  QtThemes themes;
#ifdef ORVEXA_QT_SOUND
  QtSound sound;
#else
  Silence sound;
#endif
  Services services{files, processes, loop, *dialogs, desktop, themes, sound};

  // The GXR interface program on this machine: the station edition listens
  // for its reports, the other editions wait for the echo of each send.
  LoopbackUdp gxr_socket(loop, devices::kGxrStationPort, devices::kGxrInterfacePort);
  devices::UdpGxrLink gxr(gxr_socket, edition == Edition::station ? devices::UdpGxrLink::Mode::listen
                                                                  : devices::UdpGxrLink::Mode::echo);
  // The device links not built yet stand in as absent devices.
  PosixSerial serial(paths);
  devices::SerialPortableLink portable(serial, *dialogs);
  devices::ToolCameraLink camera(processes, files, loop, edition);
  devices::DesktopScannerControl scanner(desktop, processes, loop, files, edition);
  devices::DesktopPanelPrograms panels(processes, desktop, loop);
  devices::SaneDentalSource dental(files, loop);
  // Only the station edition runs the mini-view file server.
  devices::DesktopMiniView desktop_miniview(processes, desktop);
  devices::UnconnectedMiniView no_miniview;
  devices::MiniView& miniview =
      edition == Edition::station ? static_cast<devices::MiniView&>(desktop_miniview) : no_miniview;
  devices::Devices devices{gxr, portable, camera, scanner, panels, dental, miniview};

  chart::ChartTables tables(files, edition, [&loop](int ms) { loop.sleep(ms); });
  // The records edition's owner and animal pages, reached by the station
  // window through RecordsLink.
  std::unique_ptr<records::Records> records;
  if (edition == Edition::records) records = std::make_unique<records::Records>(tables, services);
  // The station edition keeps no records: a worklist pick becomes the study
  // header of its next exports, which follows the region picked.
  // With no records, the operator types the patient on the window's strip:
  // every image then carries one (a generated ID when none is typed).
  std::unique_ptr<records::StationPick> station_pick;
  std::unique_ptr<records::PatientEntry> patient_entry;
  if (edition == Edition::station) {
    station_pick = std::make_unique<records::StationPick>(files);
    patient_entry = std::make_unique<records::PatientEntry>(files);
    station_pick->attach_entry(*patient_entry);
  }
  TForm1 form(edition, services, tables, devices,
              records ? static_cast<RecordsLink*>(records.get()) : station_pick.get());
  const auto network = [&files, &form] { return records::station_network(files, form.session().inst_dir); };
  records::StationView station_view{[&form] { return form.cb_region.text(); },
                                    [&form] { return form.pa_kv.caption; },
                                    [&form] { return form.pa_mas.caption; },
                                    {}, {}, {}, {}};
  // The station edition has no clinic name of its own: the network
  // settings name the practice. The records edition's header keeps its
  // seventeen lines.
  if (station_pick) {
    station_view.time_text = [&form] { return form.pa_time.caption; };
    station_view.institution = [network] { return network().institution; };
    station_view.station_name = [network] { return network().station_name; };
    station_view.species_text = [&form] { return form.cb_species.text(); };
    station_pick->attach(form.settings(), station_view);
    patient_entry->inst_dir = [&form] { return form.session().inst_dir; };
  }
  if (records) {
    records->attach(form.settings(), form.session(), station_view);
    // "Acquire Images": the station's species follows the animal's.
    records->acquire_species = [&form](const std::string& species) { form.select_species_like(species); };
    records->FormCreate();
  }
  form.FormCreate();
  Tsetup setup(form, tables, services);
  if (records) records->field_captions();
  // The export window and the viewer filter files of the records edition.
  std::unique_ptr<records::Tfm_export> fm_export;
  std::unique_ptr<RecordsCcFilters> cc_filters;
  if (records) {
    fm_export = std::make_unique<records::Tfm_export>(services);
    cc_filters = std::make_unique<RecordsCcFilters>(tables, files, *dialogs);
    setup.cc_filters = cc_filters.get();
  }

  // Outlives the setup window, whose Network tab uses it.
  NetworkPage network_page(files);
  int status = 0;
  {
    MainWindow main_window(form);
    SetupWindow setup_window(setup, &main_window);
    main_window.attach_setup(setup_window);
    // What the dental sensor is doing, while nothing modal waits on it.
    dental.set_status([&main_window](const std::string& text) {
      main_window.statusBar()->showMessage(QString::fromStdString(text));
    });
    // The practice's PACS and worklist on a page of their own; a save
    // restarts the sender with the new settings.
    WorklistButton* worklist = nullptr;  // made below, once the records pages exist
    add_network_page(setup_window, network_page, [&form] { return form.session().inst_dir; }, [&form, &worklist] {
      form.start_pacs();
      if (worklist) worklist->refresh_settings();
    });
    if (station_pick) {
      PatientStrip::Hooks strip;
      strip.species = [&form] { return form.cb_species.items; };
      strip.tell = [&form](const Status& st) { form.tell(st); };
      add_patient_strip(main_window, *station_pick, std::move(strip));
    }
    // Which technique a worklist step takes, where the edition has a worklist.
    if (records || station_pick)
      add_procedures_page(setup_window, files, tables, [&form] { return form.session().inst_dir; });
    // The PACS queue on the status bar: how many images wait, and a warning
    // when they wait too long or were refused.
    auto* pacs_label = new QLabel(&main_window);
    main_window.statusBar()->addPermanentWidget(pacs_label);
    auto* pacs_timer = new QTimer(&main_window);
    const auto pacs_show = [&form, pacs_label] {
      const auto line = form.pacs.line(static_cast<std::int64_t>(std::time(nullptr)));
      pacs_label->setVisible(!line.text.empty());
      pacs_label->setText(QString::fromStdString(line.text));
      pacs_label->setStyleSheet(line.warning ? "QLabel { color: white; background: #b00020; padding: 0 6px; }" : "");
    };
    QObject::connect(pacs_timer, &QTimer::timeout, pacs_label, pacs_show);
    pacs_timer->start(2000);
    RecordsPages* pages = nullptr;
    if (records) {
      pages = new RecordsPages(*records, main_window.takeCentralWidget());
      main_window.setCentralWidget(pages);
      pages->on_changed = [&main_window] { main_window.refresh(); };
      const auto colors = [&records, &main_window, &setup_window] {
        RecordsPages::apply_colors(&setup_window, records->colors);
        if (records->colors_file) RecordsPages::apply_colors(&main_window, records->colors);
      };
      add_records_settings(setup_window, setup, *records, colors);
      colors();
      new ExportWindow(*fm_export, *records, files, *dialogs, &main_window);
    }
    // Today's worklist, where a worklist peer is set up (the records and
    // station editions; the others have no patient to fill).
    if (records || station_pick) {
      WorklistButton::Hooks hooks;
      hooks.inst_dir = [&form] { return form.session().inst_dir; };
      // The step's technique by the installation's procedure table, once the
      // pick stands (its header then follows the region picked).
      const auto step_technique = [&form, &main_window](const net::WorklistItem& w) {
        const auto t = form.pick_step_technique(records::procedure_keys(w));
        if (t.kind == TForm1::StepTechnique::Kind::lacking) form.tell(Status::failure(t.text));
        else main_window.statusBar()->showMessage(QString::fromStdString(t.text), 20000);
        main_window.refresh();
      };
      if (records) {
        hooks.pick = [&records, &main_window, pages, step_technique](const net::WorklistItem& w) {
          const bool ok = records->pick_worklist(w);
          if (ok) step_technique(w);
          main_window.refresh();
          if (pages) pages->refresh();
          return ok;
        };
      } else {
        // The step fills the patient strip and, where mapped, selects its technique.
        hooks.pick = [&station_pick, &form, &main_window, step_technique](const net::WorklistItem& w) {
          const Status st = station_pick->pick(w);
          form.tell(st);
          if (st) step_technique(w);
          main_window.refresh();
          return st.ok();
        };
        hooks.clear = [&station_pick, &form, &main_window] {
          form.tell(station_pick->clear());
          main_window.refresh();
        };
      }
      worklist = new WorklistButton(files, *dialogs, std::move(hooks), &main_window);
      main_window.statusBar()->addPermanentWidget(worklist);
    }
    loop.set_after_dispatch([&main_window, pages] {
      main_window.refresh();
      if (pages) pages->refresh();
    });

    std::unique_ptr<QSocketNotifier> stop_notifier;
    if (signals_ok) {
      stop_notifier = std::make_unique<QSocketNotifier>(stop_signal_fd(), QSocketNotifier::Read);
      QObject::connect(stop_notifier.get(), &QSocketNotifier::activated, &main_window, [&main_window] {
        drain_stop_signals();
        // A modal window (the setup window, a message box) is closed first so
        // that its loop unwinds; the main window's close path then runs.
        for (int i = 0; i < 8; ++i) {
          QWidget* modal = QApplication::activeModalWidget();
          if (!modal || !modal->close()) break;
        }
        main_window.close();
        QApplication::quit();
      });
    }

    // Users and settings are loaded before the first paint.
    main_window.show_form();
    // The last run's header names its visit: the first images of this one
    // must not join it. A failure here is told at the first region pick.
    if (station_pick) (void)station_pick->entry_changed();
    if (pages) pages->refresh();
    if (worklist) worklist->refresh_settings();
    main_window.show();
    // Some platforms (offscreen, a display without a window manager) never
    // activate the window; the activation steps must still run once.
    QTimer::singleShot(0, &main_window, [&main_window] {
      if (!main_window.activated_once()) main_window.activate_form();
    });
    // The capture programs' messages; the earlier build has no hook for them.
    PanelMessages panel_messages(main_window, loop);
    PanelMessageFilter panel_filter(main_window, panel_messages);
    if (edition != Edition::earlier) panel_filter.install();
    // A test outside the program reads the view from this file (where the
    // buttons are, what the message list says).
    QTimer view_dump_timer;
    if (const char* map = std::getenv("ORVEXA_VIEW_DUMP"); map && *map) {
      const std::string path = map;
      QObject::connect(&view_dump_timer, &QTimer::timeout, &main_window, [&main_window, path] {
        const std::string tmp = path + ".part";
        if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
          const std::string text = main_window.view_dump();
          const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
          if (std::fclose(f) == 0 && ok) std::rename(tmp.c_str(), path.c_str());
        }
      });
      view_dump_timer.start(200);
    }
    status = app.exec();
    loop.set_after_dispatch(nullptr);
  }
  return status;
}

}  // namespace orvexa
