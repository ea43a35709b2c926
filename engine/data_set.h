#pragma once
// A data set: one cursor over a table, with the settings, moves, edits and events
// of the station's table components. Several data sets may stand on one file;
// each has its own position, tag, filter and deleted-rows setting.
//
// Moves follow the selected tag's order (record order without one) and skip rows
// that the filter rejects and, unless shown, rows marked deleted. The flags
// follow the station's components: first() sets bof, last() sets eof; next()
// from the last row stays there and sets eof, prior() from the first row stays
// there and sets bof. On an empty view both are set and recno() is 0.
//
// Edits: append() starts a blank row, edit() (or set_field on a row) starts
// changing the current one; post() writes it under a record lock, cancel()
// drops it; a move while editing posts first, as the grids expect.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/expression.h"
#include "engine/table.h"

namespace orvexa::engine {

enum class DataSetState { inactive, browse, edit, insert };

class DataSet {
 public:
  using Event = std::function<void(DataSet&)>;

  DataSet(Database& database, std::string alias);
  ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // ---- settings (take effect at the next open) ----
  bool exclusive = false;
  // Select the first tag when opening; off leaves record order ("index not opened").
  bool open_first_tag = true;
  // Appends are refused when off (the technique grid must not add rows).
  bool appends_allowed = true;

  // ---- events: plain members, so detaching is assigning nullptr ----
  Event after_open;
  Event after_scroll;
  Event after_edit;
  Event before_post;  // may throw to refuse the post; the row stays in edit
  Event calc_fields;  // sets the calculated fields of the current row
  // The grids bound to this data set: told when they must stop or may resume
  // following it (disable_controls / enable_controls, counted).
  std::function<void(DataSet&, bool enabled)> views_enabled_changed;

  const std::string& alias() const { return alias_; }
  void set_alias(std::string alias);  // only while closed

  void open();
  void close();
  bool active() const { return table_ != nullptr; }
  DataSetState state() const { return state_; }
  std::filesystem::path file() const;

  // ---- structure and values ----
  const std::vector<Field>& fields() const;
  bool has_field(std::string_view name) const;
  // The current row's value, trailing blanks removed; a calculated field's value.
  std::string field(std::string_view name) const;
  std::string field(std::size_t index) const;
  // The current row's stored bytes, deletion flag first (empty without a row),
  // valid until the next move, edit or change of the table: for readers of
  // many rows, with value_view, where a string per value would cost most.
  std::string_view row_bytes() const;
  // Starts an edit when browsing. Throws Error when the value does not fit.
  void set_field(std::string_view name, std::string_view value);
  bool deleted() const;
  // A calculated field: not stored, filled by calc_fields for each row.
  void add_calc_field(std::string name, std::size_t width);
  // Reading other rows without moving: a stored field's number (-1 when
  // there is none of that name) and its value in record `recno` as stored,
  // trailing blanks removed, whatever is being edited.
  int field_index(std::string_view name) const;
  std::string stored_field(std::uint32_t recno, std::size_t index) const;

  // ---- moves ----
  void first();
  void last();
  void next();
  void prior();
  // Moves n rows (back when negative); returns how many rows it moved.
  int move_by(int n);
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool is_empty() const;
  std::uint32_t recno() const { return recno_; }
  void go_to(std::uint32_t recno);
  // Physical records, deleted ones included.
  std::uint32_t record_count() const;

  // ---- orders ----
  std::vector<std::string> tag_names() const;
  void select_tag(int index);
  void select_tag(std::string_view name);
  void select_no_tag();
  std::string tag_name() const;  // empty in record order
  // The first row whose key on the current tag begins with `key`; else eof.
  bool seek(std::string_view key);

  // ---- filter ----
  // Parsed at once: an expression that does not parse throws Error naming it.
  void set_filter(std::string_view expression);
  const std::string& filter() const { return filter_text_; }
  void set_filtered(bool on);
  bool filtered() const { return filtered_; }
  // The first row, in the current order, whose fields equal the values ignoring case.
  bool locate(const std::vector<std::pair<std::string, std::string>>& fields_values);

  // ---- reading the view whole (the grids) ----
  // The stamp of the last change to what the view shows: a row changed,
  // added or packed away, or another tag, filter or deleted-rows setting.
  // A reader keeps it beside what it read and reads again when it differs.
  std::uint64_t changed_at() const;
  // The record numbers the moves would visit, in the current order. A filter
  // `FIELD = 'value'` over an order whose key begins with that field is read
  // as the stretch of the order holding the value, not tested row by row.
  std::vector<std::uint32_t> visible_rows() const;
  // Whether record `a` comes before record `b` in the current order, for a
  // binary search over visible_rows().
  bool comes_before(std::uint32_t a, std::uint32_t b) const;

  // ---- edits ----
  void append();
  void edit();
  void post();
  void cancel();
  void delete_record();
  void set_show_deleted(bool show);
  bool show_deleted() const { return show_deleted_; }

  // ---- bulk work ----
  void pack();                                  // needs exclusive
  void zap(std::uint32_t from, std::uint32_t to);  // needs exclusive
  // The rows that pass the current filter, in the current order, into a new table
  // of this structure (replacing a file of that name). Relative names are in the data path.
  void copy_to(std::string_view file);
  // All rows of another table, fields matched by name and type; nothing is written
  // when any value does not fit.
  void append_from(std::string_view file);
  // Reads the table again (rows other programs changed) and keeps the row if it can.
  void refresh();

  // ---- bound views and scroll events ----
  void disable_controls();
  void enable_controls();
  bool controls_disabled() const { return controls_disabled_ > 0; }
  void suppress_scroll_events() { ++scroll_suppressed_; }
  void restore_scroll_events() {
    if (scroll_suppressed_ > 0) --scroll_suppressed_;
  }
  bool scroll_events_suppressed() const { return scroll_suppressed_ > 0; }

  // Called by the Table when record numbers changed under this data set.
  void table_renumbered();
  // Called by the Database as it goes: the data set closes and stays unusable.
  void database_closed();

 private:
  struct CalcField {
    std::string name;
    std::size_t width;
    std::string value;
  };

  Table& table() const;
  Database& database() const;
  std::string where() const;
  const Field& field_named(std::string_view name) const;
  const char* current_record() const;
  bool visible(std::uint32_t recno) const;
  std::size_t order_size() const;
  std::uint32_t at(std::size_t position) const;
  std::size_t position_of(std::uint32_t recno) const;
  std::optional<std::size_t> find_visible(std::size_t from, int step) const;
  // The positions [first, second) of the order that may hold visible rows.
  std::pair<std::size_t, std::size_t> scan_range() const;
  void view_changed();
  void settle_after_view_change();
  void browse_mode();
  void moved();
  void recalc();
  const TagOrder* current_tag() const;

  Database* database_;
  std::string alias_;
  std::shared_ptr<Table> table_;
  bool holds_exclusive_ = false;
  DataSetState state_ = DataSetState::inactive;
  std::uint32_t recno_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  int tag_ = -1;
  std::string filter_text_;
  std::optional<Expression> filter_;
  bool filtered_ = false;
  bool show_deleted_ = false;
  std::vector<char> buffer_;  // the row being edited or appended, flag byte first
  std::vector<char> original_;  // the edited row as it was read, to merge other users' changes
  std::vector<CalcField> calc_;
  bool in_calc_ = false;
  int controls_disabled_ = 0;
  int scroll_suppressed_ = 0;
  std::uint64_t view_changed_at_ = 0;
};

}  // namespace orvexa::engine
