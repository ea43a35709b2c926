#pragma once
// Models of the controls the window logic reads and writes. Each keeps only
// what the logic touches; the Qt views render them after every handler.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace orvexa {

// Which half of a pair of step buttons was pressed.
enum class StepButton { Up, Down };

struct PanelModel {
  std::string caption;
  int tag = 0;
  bool visible = true;
  unsigned color = 0;  // 0 = the theme's colour
};

struct LabelModel {
  std::string caption;
  bool visible = true;
};

struct ButtonModel {
  std::string caption;
  bool enabled = true;
  bool visible = true;
};

struct CheckModel {
  std::string caption;
  bool checked = false;
  bool visible = true;
  bool enabled = true;
};

using RadioModel = CheckModel;

struct ComboModel {
  std::vector<std::string> items;
  int item_index = -1;
  bool visible = true;
  std::string caption;  // the label beside it, where it has one

  std::string text() const {
    return item_index >= 0 && item_index < static_cast<int>(items.size()) ? items[item_index] : std::string();
  }
  // Selects the first item equal to `s`; returns false and keeps the selection otherwise.
  bool select(const std::string& s) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == s) {
        item_index = static_cast<int>(i);
        return true;
      }
    return false;
  }
  void clear() {
    items.clear();
    item_index = -1;
  }
};

using ListModel = ComboModel;

// A list the logic only ever adds lines to (a message log). It keeps the
// newest `max_lines`; `added` counts every line ever added, so a view shows
// what is new by appending it instead of redrawing the list. A line costs
// the same however many came before.
struct LogModel {
  std::deque<std::string> lines;
  std::size_t max_lines = 1000;
  std::uint64_t added = 0;

  void add(std::string line) {
    lines.push_back(std::move(line));
    ++added;
    while (lines.size() > max_lines) lines.pop_front();
  }
};

struct EditModel {
  std::string text;
  std::string caption;
  int max_length = 0;  // 0 = unlimited
  bool visible = true;
};

struct SliderModel {
  int min = 0;
  int max = 100;
  int step = 1;
  int position = 0;
  void set(double v) {
    int p = v < min ? min : v > max ? max : static_cast<int>(v);
    position = p;
  }
};

struct GaugeModel {
  int position = 0;
};

// A row of pressable sections with one of them selected (the adjustment headers).
struct HeaderModel {
  std::vector<std::string> sections;
  std::vector<int> widths;
  int item_index = 0;
  bool set_index(int i) {
    if (i < 0 || i >= static_cast<int>(sections.size())) return false;
    item_index = i;
    return true;
  }
};

struct PageModel {
  std::string caption;
  bool tab_visible = true;
};

struct PageControlModel {
  std::vector<PageModel> pages;
  int active_page = -1;
  void hide_all() {
    for (auto& p : pages) p.tab_visible = false;
  }
  void show_select(int i) {
    if (i < 0 || i >= static_cast<int>(pages.size())) return;
    pages[i].tab_visible = true;
    active_page = i;
  }
};

struct GroupModel {
  std::string caption;
  bool visible = true;
};

struct ImageModel {
  int width = 0;
  int height = 0;
  bool visible = true;
};

struct GridModel {
  std::vector<std::string> titles;
  std::vector<int> widths;
};

// A rectangle of the desktop in pixels; empty when nothing is known.
struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

struct WindowModel {
  std::string caption;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int font_points = 8;
  // What the screens offer a window (all of them together), set by the view
  // before the window is first shown.
  ScreenArea screen_area;
};

}  // namespace orvexa
