/*
 * Turns a theme name into a Qt style and palette for the whole application. An unknown name falls
 * back to the default theme, and the name in effect is recorded even when there is no application
 * object to paint. The light themes share one palette builder and differ in four colours, Graphite
 * has its own, and Classic takes its palette from the style.
 */
#include "ui/qt_themes.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>

namespace orvexa {

namespace {

// The four parameters are what sets one light theme apart from another; text colours are fixed and
// assume light backgrounds. Alternate rows are derived from the window colour, with its brightness
// raised by 4 percent.
QPalette light_palette(QColor window, QColor base, QColor button, QColor highlight) {
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, QColor(0x20, 0x24, 0x2a));
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window.lighter(104));
  p.setColor(QPalette::Text, QColor(0x15, 0x18, 0x1c));
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, QColor(0x15, 0x18, 0x1c));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xfb, 0xe6));
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x86, 0x8e));
  // Setting a role without a group sets it for all groups, so the disabled shades must come after
  // the general ones or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x94, 0x9a));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x90, 0x94, 0x9a));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x94, 0x9a));
  return p;
}

// Dark backgrounds with light text. The bevel shades from Light to Shadow are set here too, so
// that frames and edges suit the dark window colour.
QPalette graphite_palette() {
  QPalette p;
  const QColor window(0x35, 0x37, 0x3b), base(0x24, 0x26, 0x29), text(0xe4, 0xe6, 0xe9);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x42, 0x45, 0x4a));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Light, QColor(0x55, 0x58, 0x5e));
  p.setColor(QPalette::Midlight, QColor(0x4a, 0x4d, 0x52));
  p.setColor(QPalette::Mid, QColor(0x2c, 0x2e, 0x31));
  p.setColor(QPalette::Dark, QColor(0x1e, 0x20, 0x22));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xc9));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xee));
  p.setColor(QPalette::ToolTipBase, QColor(0x42, 0x45, 0x4a));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8e, 0x94));
  // One grey for all disabled text, set after the general roles for the same reason as in the
  // light palette.
  const QColor off(0x7a, 0x7d, 0x82);
  p.setColor(QPalette::Disabled, QPalette::Text, off);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, off);
  p.setColor(QPalette::Disabled, QPalette::WindowText, off);
  return p;
}

}  // namespace

void QtThemes::apply(const std::string& requested) {
  const auto& known = theme_names();
  const std::string name =
      std::find(known.begin(), known.end(), requested) != known.end() ? requested : std::string(kDefaultTheme);
  current_ = name;
  if (!qApp) return;  // headless use: nothing to paint

  QStyle* style = nullptr;
  QPalette palette;
  if (name == "Classic") {
    // The factory returns null for a style this Qt installation does not offer, hence the second
    // try with Fusion.
    style = QStyleFactory::create("Windows");
    if (!style) style = QStyleFactory::create("Fusion");
    palette = style ? style->standardPalette() : QPalette();
  } else {
    style = QStyleFactory::create("Fusion");
    // A known name without a branch of its own ends in the last one, so a new theme needs its own
    // test here.
    if (name == "Daylight")
      palette = light_palette(QColor(0xf6, 0xf6, 0xf6), Qt::white, QColor(0xee, 0xee, 0xee), QColor(0x30, 0x78, 0xd8));
    else if (name == "Graphite")
      palette = graphite_palette();
    else  // Nautilus
      palette = light_palette(QColor(0xe3, 0xe9, 0xef), QColor(0xfb, 0xfc, 0xfd), QColor(0xd5, 0xde, 0xe7),
                              QColor(0x3a, 0x6e, 0x9c));
  }
  if (style) QApplication::setStyle(style);  // the application owns the style
  // Set after the style, so that the theme's colours are the ones that remain.
  QApplication::setPalette(palette);
}

// Only schedules the painting; the event loop does it later, and several calls before then are
// merged.
void QtThemes::repaint() {
  if (!qApp) return;
  for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

}  // namespace orvexa
