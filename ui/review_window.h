#pragma once
// The review window: the station's newest result, large, with the study's
// other images beside it, and the operator's verdict. A window of its own
// beside the main window (which keeps its size and layout), opened when the
// first result arrives and brought up with each new one. The picture logic
// is review::; the verdicts are the station's ReviewDesk.

#include <QImage>
#include <QThreadPool>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/paths.h"
#include "review/review.h"
#include "station/review_desk.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvexa {

// A result read and prepared on a worker thread: its facts, its pyramid,
// the first window and the strip's thumbnail.
struct LoadedResult {
  std::size_t index = 0;
  std::string error;
  review::Facts facts;
  review::Pyramid pyramid;
  review::Window window;
  QImage thumbnail;
};
// Reads `file` and prepares it as the pane needs it (no widget touched).
std::shared_ptr<LoadedResult> load_result(const std::filesystem::path& file, std::size_t index);

// The picture: fit, wheel zoom, left-drag pan (or ruler, or a side
// marker's place), right-drag window and level; drawn from the pyramid
// level nearest the screen through the window's table.
class ReviewCanvas : public QWidget {
 public:
  enum class Tool { pan, ruler, left_marker, right_marker };
  explicit ReviewCanvas(QWidget* parent = nullptr);

  void show_result(std::shared_ptr<const LoadedResult> r);
  const LoadedResult* result() const { return result_.get(); }
  const review::View& view() const { return view_; }
  const std::vector<review::Marker>& markers() const { return markers_; }
  void set_tool(Tool t) { tool_ = t; }
  void fit();
  void turn();
  void mirror();
  void invert();
  void set_window(review::Window w);
  // The text the pane shows for the window, "W 2000 L 31000".
  QString window_text() const;
  QString ruler_text() const;
  // The frame as last drawn (8-bit gray, the canvas's size).
  const QImage& frame() const { return frame_; }
  std::function<void()> changed;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void redraw();
  void tell();

  std::shared_ptr<const LoadedResult> result_;
  review::View view_;
  review::Lut lut_{};
  bool lut_stale_ = true;
  QImage frame_;
  Tool tool_ = Tool::pan;
  std::vector<review::Marker> markers_;
  std::optional<review::Point> ruler_a_, ruler_b_;
  // The drag under way.
  Qt::MouseButton dragging_ = Qt::NoButton;
  QPoint from_;
  review::View view_at_press_;
};

class ReviewWindow : public QWidget {
 public:
  ReviewWindow(ReviewDesk& desk, const Paths& paths, QWidget* parent = nullptr);
  ~ReviewWindow() override;

  // A new result at `index` of the desk: shown at once (read on a worker).
  void result_arrived(std::size_t index);
  // Shows the desk's item `index` (a thumbnail picked).
  void show_item(std::size_t index);
  // Writes the verdict controls, the strip and the band from the desk.
  void refresh();
  ReviewCanvas* canvas() const { return canvas_; }
  // The item shown; the one whose picture is being read when none yet.
  std::optional<std::size_t> current() const { return current_; }
  // True while a read is under way (tests and the benchmark wait on it).
  bool loading() const { return pending_ > 0; }

 private:
  void start_load(std::size_t index);
  void loaded(std::shared_ptr<LoadedResult> r);
  void accept_current();
  void reject_current();
  void tell(const Status& st);

  ReviewDesk& desk_;
  const Paths& paths_;
  QThreadPool pool_;
  int pending_ = 0;
  bool error_shown_ = false;  // the verdict line holds a failure until the next item
  std::optional<std::size_t> current_;
  std::vector<QImage> thumbs_;  // by desk index; only the picture shown is kept whole
  ReviewCanvas* canvas_ = nullptr;
  QLabel* band_ = nullptr;
  QLabel* window_label_ = nullptr;
  QLabel* ruler_label_ = nullptr;
  QLabel* verdict_ = nullptr;
  QPushButton* accept_ = nullptr;
  QPushButton* reject_ = nullptr;
  QComboBox* reason_ = nullptr;
  QLineEdit* reason_text_ = nullptr;
  QListWidget* strip_ = nullptr;
};

}  // namespace orvexa
