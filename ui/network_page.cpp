/*
 * Builds the settings form for this station's network identity, its two peers and the secure
 * connection, and wires it to a NetworkPage that does the loading, testing and saving. Small
 * lambdas carry the data: show copies page.fields into the widgets, take copies the widgets back,
 * and say puts an outcome in the result label. Becoming the current tab runs load and then show;
 * the test and save buttons run take first, so the page acts on what is on screen.
 */
#include "ui/network_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/setup_window.h"

namespace orvexa {

// The handlers hold the page by reference, so it must outlive the tab; inst_dir and saved are
// copied into them.
void add_network_page(SetupWindow& window, NetworkPage& page, std::function<std::string()> inst_dir,
                      std::function<void()> saved) {
  auto* tabs = window.findChild<QTabWidget*>("PageControl1");
  // A window without a tab widget of this name gets no page, and the call returns silently.
  if (!tabs) return;
  auto* w = new QWidget(tabs);
  w->setObjectName("ts_network");
  auto* v = new QVBoxLayout(w);
  auto edit = [w](const char* name) {
    auto* e = new QLineEdit(w);
    e->setObjectName(name);
    return e;
  };
  auto* our_ae = edit("ed_our_ae");
  auto* station = edit("ed_station_name");
  auto* modality = edit("ed_modality");
  auto* institution = edit("ed_institution");
  auto* pacs_ae = edit("ed_pacs_ae");
  auto* pacs_host = edit("ed_pacs_host");
  auto* pacs_port = edit("ed_pacs_port");
  auto* wl_ae = edit("ed_wl_ae");
  auto* wl_host = edit("ed_wl_host");
  auto* wl_port = edit("ed_wl_port");
  auto* tls = new QCheckBox("Use TLS", w);
  tls->setObjectName("cb_tls");
  auto* review = new QCheckBox("Send only the images accepted at review", w);
  review->setObjectName("cb_review_before_sending");
  auto* cert = edit("ed_certificate");
  auto* key = edit("ed_private_key");
  auto* trusted = edit("ed_trusted");

  auto* station_box = new QGroupBox("This station", w);
  auto* f0 = new QFormLayout(station_box);
  f0->addRow("AE title", our_ae);
  f0->addRow("Station name", station);
  f0->addRow("Modality", modality);
  f0->addRow("Institution", institution);
  // Hands the new button back through `test`, because the caller names it and connects it once the
  // box is built.
  auto peer_box = [w](const char* title, QLineEdit* ae, QLineEdit* host, QLineEdit* port, QPushButton*& test) {
    auto* box = new QGroupBox(title, w);
    auto* f = new QFormLayout(box);
    f->addRow("AE title", ae);
    f->addRow("Host", host);
    f->addRow("Port", port);
    test = new QPushButton("Test connection", box);
    // A button as wide as its caption, under the fields, not across the box.
    f->addRow(QString(), test);
    f->setAlignment(test, Qt::AlignLeft);
    return box;
  };
  QPushButton *test_pacs = nullptr, *test_wl = nullptr;
  auto* pacs_box = peer_box("PACS (images are sent here)", pacs_ae, pacs_host, pacs_port, test_pacs);
  test_pacs->setObjectName("bu_test_pacs");
  // Rows 0 to 2 are the title, host and port, and row 3 is the test button; inserting at 3 puts
  // the checkbox under the port and moves the button to row 4.
  if (auto* f = qobject_cast<QFormLayout*>(pacs_box->layout())) f->insertRow(3, QString(), review);
  auto* wl_box = peer_box("Worklist", wl_ae, wl_host, wl_port, test_wl);
  test_wl->setObjectName("bu_test_worklist");
  auto* tls_box = new QGroupBox("Secure connection", w);
  auto* f3 = new QFormLayout(tls_box);
  f3->addRow(QString(), tls);
  f3->addRow("Our certificate (PEM)", cert);
  f3->addRow("Our private key (PEM)", key);
  f3->addRow("Trusted certificate (PEM)", trusted);
  auto* result = new QLabel(w);
  result->setObjectName("la_network_result");
  result->setWordWrap(true);
  result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* save = new QPushButton("Save Network Settings", w);
  save->setObjectName("bu_save_network");
  v->addWidget(station_box);
  auto* peers = new QHBoxLayout;
  peers->addWidget(pacs_box);
  peers->addWidget(wl_box);
  v->addLayout(peers);
  v->addWidget(tls_box);
  v->addWidget(save, 0, Qt::AlignRight);
  v->addWidget(result);
  v->addStretch(1);

  const auto s = [](const std::string& t) { return QString::fromStdString(t); };
  auto show = [=, &page] {
    const auto& fl = page.fields;
    our_ae->setText(s(fl.our_ae));
    station->setText(s(fl.station_name));
    modality->setText(s(fl.modality));
    institution->setText(s(fl.institution));
    pacs_ae->setText(s(fl.pacs_ae));
    pacs_host->setText(s(fl.pacs_host));
    pacs_port->setText(s(fl.pacs_port));
    wl_ae->setText(s(fl.wl_ae));
    wl_host->setText(s(fl.wl_host));
    wl_port->setText(s(fl.wl_port));
    tls->setChecked(fl.tls);
    review->setChecked(fl.review_before_sending);
    cert->setText(s(fl.certificate));
    key->setText(s(fl.private_key));
    trusted->setText(s(fl.trusted));
  };
  auto take = [=, &page] {
    auto t = [](QLineEdit* e) { return e->text().toStdString(); };
    // Values meet the members of fields by position, so this list must follow their declaration
    // order, not the order on screen: institution and the review choice come last. Two swapped
    // strings would still compile.
    page.fields = {t(our_ae),  t(station), t(modality), t(pacs_ae),          t(pacs_host), t(pacs_port), t(wl_ae),
                   t(wl_host), t(wl_port), tls->isChecked(), t(cert), t(key), t(trusted), t(institution),
                   review->isChecked()};
  };
  auto say = [result](const std::string& text, bool bad) {
    result->setText(QString::fromStdString(text));
    result->setStyleSheet(bad ? "QLabel { color: #b00020; }" : "QLabel { color: #006400; }");
  };
  auto test = [=, &page](bool worklist) {
    take();
    say("Testing ...", false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // page.test returns only with its outcome, so pending events are handled first; otherwise the
    // message and the wait cursor might not show until the test was over.
    QApplication::processEvents();
    const auto o = page.test(worklist);
    QApplication::restoreOverrideCursor();
    say(o.text, !o.ok());
  };
  QObject::connect(test_pacs, &QPushButton::clicked, w, [test] { test(false); });
  QObject::connect(test_wl, &QPushButton::clicked, w, [test] { test(true); });
  QObject::connect(save, &QPushButton::clicked, w, [=, &page] {
    take();
    // The folder is asked for at each save. An empty string back means success, and only then does
    // the optional saved callback run.
    const std::string err = page.save(inst_dir());
    if (err.empty()) {
      say("Saved.", false);
      if (saved) saved();
    } else {
      say(err, true);
    }
  });
  const int index = tabs->addTab(w, "Network");
  // Connected after addTab, which supplies the index to compare with. That index is fixed here, so
  // a tab inserted before this one later would break the match.
  QObject::connect(tabs, &QTabWidget::currentChanged, w, [=, &page](int i) {
    if (i != index) return;
    const std::string problems = page.load(inst_dir());
    show();
    // The fields are shown even when load reports problems; with none, the empty text clears the
    // outcome of an earlier test or save.
    say(problems, !problems.empty());
  });
}

}  // namespace orvexa
