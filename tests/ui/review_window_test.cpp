// The review window over the station: a result is shown as soon as it is
// made, through the window the operator sets, with its exposure band; the
// A key accepts it. With ORVEXA_REVIEW_SHOTS set to a folder, pictures of
// the main window and the review window are saved there to look at.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "process/writers.h"
#include "station_fixture.h"
#include "ui/main_window.h"
#include "ui/review_window.h"

namespace orvexa::testing {
namespace {

// Columns in blocks of eight of one value (1000, 1100, ...): any pyramid
// level shows a block's middle at the block's own value.
process::Image blocks(int w, int h) {
  process::Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(img.count());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.row(y)[x] = static_cast<std::uint16_t>(1000 + (x / 8) * 100);
  return img;
}

void shoot(QWidget* w, const char* name) {
  const char* dir = std::getenv("ORVEXA_REVIEW_SHOTS");
  if (!dir || !*dir) return;
  QCoreApplication::processEvents();
  w->grab().save(QString::fromStdString((fs::path(dir) / name).string()));
}

TEST(ReviewWindow, AResultIsShownThroughTheWindowAndAcceptedWithA) {
  Station st;
  st.add_user("alice", {});
  MainWindow view(st.form);
  view.show_form();
  view.activate_form();
  view.show();
  ReviewWindow* rw = view.review_window();
  ASSERT_NE(rw, nullptr);
  EXPECT_FALSE(rw->isVisible());  // nothing to review yet

  process::DicomInfo info;
  info.row_mm = info.col_mm = 0.2;
  info.exposure = process::ExposureIndex{412, 340, 0.8};
  const auto file = st.paths.host("c:\\orvd\\import\\K.tif");
  fs::create_directories(file.parent_path());
  process::write_tiff(file.string(), blocks(400, 300), {}, nullptr, info);
  st.form.result_made("K", "c:\\orvd\\import\\K.tif", "K.NEF");
  EXPECT_TRUE(rw->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(!rw->loading() && rw->canvas()->result(), 10000);

  auto* band = rw->findChild<QLabel*>("review_band");
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->text(), QString::fromUtf8("EI 412 \xC2\xB7 DI +0.8"));
  EXPECT_NE(band->styleSheet().indexOf("#2e7d32"), -1) << band->styleSheet().toStdString();  // green

  ReviewCanvas* canvas = rw->canvas();
  canvas->set_window({2000, 1000});
  EXPECT_EQ(rw->findChild<QLabel*>("review_wl")->text(), "W 1000  L 2000");
  const auto expect = [&](bool inverted) {
    for (int b : {3, 5, 7, 10, 15, 20}) {
      const double v = 1000 + 100 * b;
      const double t = std::clamp((v - 1500) / 1000, 0.0, 1.0);
      const int byte = static_cast<int>(std::lround(t * 255));
      const auto at = review::to_screen(canvas->view(), canvas->width(), canvas->height(), {8.0 * b + 4, 150});
      const QImage& f = canvas->frame();
      EXPECT_EQ(qGray(f.pixel(int(at.x), int(at.y))), inverted ? 255 - byte : byte) << "block " << b;
    }
  };
  expect(false);
  rw->findChild<QToolButton*>("review_invert")->click();
  expect(true);
  rw->findChild<QToolButton*>("review_invert")->click();

  // A side marker where the operator clicks; a ruler dragged across 100
  // columns of 0.2 mm.
  const auto screen = [&](double x, double y) {
    const auto p = review::to_screen(canvas->view(), canvas->width(), canvas->height(), {x, y});
    return QPoint(int(p.x), int(p.y));
  };
  const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(canvas->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  };
  rw->findChild<QToolButton*>("review_mark_l")->click();
  mouse(QEvent::MouseButtonPress, screen(40, 40), Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, screen(40, 40), Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(canvas->markers().size(), 1u);
  EXPECT_EQ(canvas->markers()[0].side, 'L');
  EXPECT_NEAR(canvas->markers()[0].at.x, 40, 2);
  EXPECT_NEAR(canvas->markers()[0].at.y, 40, 2);
  rw->findChild<QToolButton*>("review_ruler")->click();
  mouse(QEvent::MouseButtonPress, screen(100, 200), Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, screen(200, 200), Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, screen(200, 200), Qt::LeftButton, Qt::NoButton);
  const QString length = rw->findChild<QLabel*>("review_ruler_length")->text();
  ASSERT_TRUE(length.endsWith(" mm")) << length.toStdString();
  EXPECT_NEAR(length.chopped(3).toDouble(), 20.0, 1.0) << length.toStdString();

  // What the operator sees: the main window at its design size, and beside
  // it the review window over the rest of a 1366 x 768 or 1024 x 768 screen
  // (never narrower than it can be).
  view.resize(TForm1::kDesignWidth, TForm1::kDesignHeight);
  shoot(&view, "main-window-design-size.png");
  for (QSize s : {QSize(1366, 768), QSize(1024, 768)}) {
    rw->resize(s.width() - view.width(), s.height());
    QCoreApplication::processEvents();
    canvas->fit();
    const std::string name = std::to_string(s.width()) + "x" + std::to_string(s.height());
    shoot(rw, ("review-" + name + ".png").c_str());
    if (const char* dir = std::getenv("ORVEXA_REVIEW_SHOTS"); dir && *dir) {
      QPixmap both(s);
      both.fill(Qt::darkGray);
      QPainter p(&both);
      p.drawPixmap(0, 0, view.grab());
      // Where the room beside the main window is less than the review
      // window's least width, it covers part of the main window.
      p.drawPixmap(std::min(view.width(), s.width() - rw->width()), 0, rw->grab());
      p.end();
      both.save(QString::fromStdString((fs::path(dir) / ("screen-" + name + ".png")).string()));
    }
  }

  QTest::keyClick(rw, Qt::Key_A);
  ASSERT_EQ(st.form.review.items().size(), 1u);
  EXPECT_EQ(st.form.review.items()[0].record.decision, Decision::accepted);
  EXPECT_FALSE(rw->findChild<QPushButton*>("review_accept")->isEnabled());
  const std::string log = read_host_file(st.inst() / "exposures.log");
  EXPECT_NE(log.find("|alice|"), std::string::npos) << log;
  EXPECT_NE(log.find("|NEF|"), std::string::npos) << log;
  EXPECT_NE(log.find("|412|+0.8|accepted||\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace orvexa::testing
