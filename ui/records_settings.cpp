/*
 * Adds to the setup window's user page a button that saves the clinic name and a group for the
 * records edition's two colours. Six boxes hold the red, green and blue parts, start from
 * rec.colors and repaint a small sample at each change. Nothing reaches the records part until the
 * save button is pressed, and apply runs only if that save succeeds. The lambdas refer to setup
 * and rec, which must live as long as the window.
 */
#include "ui/records_settings.h"

#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/setup_window.h"

namespace orvexa {

namespace {

// A spinner showing one colour component as two hexadecimal digits.
class HexBox : public QSpinBox {
 public:
  explicit HexBox(QWidget* parent) : QSpinBox(parent) {
    setRange(0, 255);
    // Typed text is read as hexadecimal too, so "10" means 16.
    setDisplayIntegerBase(16);
  }
  std::string text2() const { return textFromValue(value()).toStdString(); }

 protected:
  // Pads to two digits in capitals: 10 becomes "0A" and 200 becomes "C8". text2() uses the same
  // form for saving.
  QString textFromValue(int v) const override { return QString("%1").arg(v, 2, 16, QChar('0')).toUpper(); }
};

}  // namespace

void add_records_settings(SetupWindow& window, Tsetup& setup, records::Records& rec, std::function<void()> apply) {
  QWidget* page = window.findChild<QWidget*>("ts_user");
  if (!page || !page->layout()) return;
  auto* form = qobject_cast<QFormLayout*>(page->layout());
  // Rows can only be added to a form layout; on another kind of page the function leaves the
  // window as it was.
  if (!form) return;

  auto* saveclinic = new QPushButton("Save Clinic Name", page);
  saveclinic->setObjectName("bu_saveclinic");
  QObject::connect(saveclinic, &QPushButton::clicked, &window, [&window, &setup] {
    setup.bu_glsaveClick();
    window.refresh();
    if (window.on_models_changed) window.on_models_changed();
  });
  form->addRow(QString(), saveclinic);

  auto* colors = new QGroupBox(" Colors ", page);
  auto* g = new QGridLayout(colors);
  const char* names[2][3] = {{"co_ba_red", "co_ba_green", "co_ba_blue"}, {"co_bu_red", "co_bu_green", "co_bu_blue"}};
  const char* heads[] = {"Red", "Green", "Blue"};
  for (int c = 0; c < 3; ++c) g->addWidget(new QLabel(heads[c], colors), 0, c + 1);
  g->addWidget(new QLabel("Background", colors), 1, 0);
  g->addWidget(new QLabel("Buttons/Panels", colors), 2, 0);
  // Shared, because the lambdas below need the boxes after this function has returned.
  auto boxes = std::make_shared<std::array<std::array<HexBox*, 3>, 2>>();
  const std::string texts[2] = {rec.colors.back, rec.colors.button};
  const char* defaults[2] = {records::kDefaultBackColor, records::kDefaultButtonColor};
  for (int r = 0; r < 2; ++r) {
    const auto parts = records::color_components(texts[r], defaults[r]);
    for (int c = 0; c < 3; ++c) {
      auto* b = new HexBox(colors);
      b->setObjectName(names[r][c]);
      // Each part is hexadecimal text, so "C0" sets the box to 192.
      b->setValue(std::stoi(parts[static_cast<std::size_t>(c)], nullptr, 16));
      g->addWidget(b, r + 1, c + 1);
      (*boxes)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = b;
    }
  }
  auto* co_testba = new QFrame(colors);
  co_testba->setObjectName("co_testba");
  co_testba->setAutoFillBackground(true);
  co_testba->setMinimumSize(160, 60);
  auto* pv = new QVBoxLayout(co_testba);
  pv->addWidget(new QLabel("Background", co_testba));
  auto* co_testbu = new QPushButton("Button", co_testba);
  co_testbu->setObjectName("co_testbu");
  pv->addWidget(co_testbu);
  g->addWidget(co_testba, 0, 4, 3, 1);
  const auto components = [boxes](int r) {
    std::array<std::string, 3> out;
    for (int c = 0; c < 3; ++c)
      out[static_cast<std::size_t>(c)] = (*boxes)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]->text2();
    return out;
  };
  const auto preview = [=] {
    for (int r = 0; r < 2; ++r) {
      const auto p = components(r);
      const auto text = records::color_text(p[0], p[1], p[2]);
      // If the parts give no colour, the sample turns black.
      const unsigned rgb = text ? records::color_rgb(*text).value_or(0) : 0;
      // Row 0 colours the frame's background, row 1 the button on it.
      QWidget* target = r == 0 ? static_cast<QWidget*>(co_testba) : co_testbu;
      QPalette pal = target->palette();
      pal.setColor(r == 0 ? QPalette::Window : QPalette::Button, QColor::fromRgb(static_cast<QRgb>(rgb)));
      target->setPalette(pal);
    }
  };
  for (auto& row : *boxes)
    for (HexBox* b : row) QObject::connect(b, &QSpinBox::valueChanged, co_testba, [preview](int) { preview(); });
  // The boxes got their values before the connections were made, so the sample is painted once by
  // hand.
  preview();
  auto* save = new QPushButton("Save New Color Settings", colors);
  save->setObjectName("ColorButton1");
  QObject::connect(save, &QPushButton::clicked, &window, [&rec, components, apply] {
    if (rec.ColorButton1Click(components(0), components(1)) && apply) apply();
  });
  g->addWidget(save, 3, 0, 1, 5);
  form->addRow(colors);
}

}  // namespace orvexa
