/*
 * Gives a caller one current row over a table, seen through an optional tag order, a filter and
 * the deleted flag. open() takes the table from the database and close() lets it go; in between,
 * state_ moves from browse to edit or insert and back. Changes gather in buffer_, which
 * current_record() puts in front of the stored row until post() writes it or cancel() drops it.
 * Moving calls such as first() and move_by() post a pending edit, look for their target with
 * find_visible() and end in moved(), which refreshes the calculated fields before the scroll
 * event.
 */
#include "engine/data_set.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/error.h"

namespace orvexa::engine {

DataSet::DataSet(Database& database, std::string alias) : database_(&database), alias_(std::move(alias)) {
  database_->enroll(this);
}

// Closes first, while the database can still be reached, and withdraws only if database_closed()
// has not already cut the tie.
DataSet::~DataSet() {
  close();
  if (database_) database_->withdraw(this);
}

Database& DataSet::database() const {
  if (!database_) throw Error(to_upper(alias_) + ": the database of this data set is gone");
  return *database_;
}

void DataSet::database_closed() {
  close();
  database_ = nullptr;
}

void DataSet::set_alias(std::string alias) {
  if (active()) throw Error(where() + ": close the data set before changing its table");
  alias_ = std::move(alias);
}

std::string DataSet::where() const { return table_ ? table_->label() : to_upper(alias_); }

Table& DataSet::table() const {
  if (!table_) throw Error(to_upper(alias_) + ": the data set is not open");
  return *table_;
}

// Works on a closed data set too, by resolving the alias to the path it would open.
std::filesystem::path DataSet::file() const { return table_ ? table_->file() : database().resolve(alias_); }

void DataSet::open() {
  if (active()) return;
  auto t = database().acquire(alias_, exclusive);
  std::optional<Expression> parsed;
  // The filter is parsed into a local before any member changes, so a bad filter leaves the data
  // set closed as it was. The exclusive use has to be given back by hand here, because close()
  // does nothing while table_ is empty.
  try {
    if (!filter_text_.empty()) parsed = Expression::parse(filter_text_, t->fields());
    if (parsed && !parsed->is_condition())
      throw Error(t->label() + ": the filter \"" + printable(filter_text_) + "\" is not a comparison");
  } catch (...) {
    if (exclusive) t->remove_exclusive_user();
    throw;
  }
  table_ = std::move(t);
  // Remembers what was taken at opening, so that close() gives back exactly that even if the
  // exclusive option has been changed since.
  holds_exclusive_ = exclusive;
  filter_ = std::move(parsed);
  table_->attach(this);
  state_ = DataSetState::browse;
  // A tag number of -1 means no tag, which shows the rows by record number.
  tag_ = open_first_tag && !table_->tags().empty() ? 0 : -1;
  buffer_.clear();
  view_changed();
  // Position quietly: the open event comes first, then the first scroll.
  ++scroll_suppressed_;
  first();
  --scroll_suppressed_;
  if (after_open) after_open(*this);
  moved();
}

// Drops an edit in progress instead of posting it. A second call returns at once, which lets the
// destructor and database_closed() call it in any state.
void DataSet::close() {
  if (!table_) return;
  table_->detach(this);
  if (holds_exclusive_) table_->remove_exclusive_user();
  holds_exclusive_ = false;
  table_.reset();
  filter_.reset();
  state_ = DataSetState::inactive;
  recno_ = 0;
  bof_ = eof_ = true;
  buffer_.clear();
  view_changed();
}

// The stamp marks a change in how the rows are chosen or ordered; changed_at() weighs it against
// the table's own stamp.
void DataSet::view_changed() { view_changed_at_ = next_change_stamp(); }

// ---- structure and values ----

const std::vector<Field>& DataSet::fields() const { return table().fields(); }

bool DataSet::has_field(std::string_view name) const {
  if (table().find_field(name) >= 0) return true;
  return std::any_of(calc_.begin(), calc_.end(), [&](const CalcField& c) { return same_name(c.name, name); });
}

const Field& DataSet::field_named(std::string_view name) const {
  int i = table().find_field(name);
  if (i < 0) throw Error(where() + ": there is no field named " + std::string(name));
  return table().fields()[static_cast<std::size_t>(i)];
}

// Returns null when there is no current row, which readers turn into an empty value. The record
// begins with its deleted flag, so field offsets are counted from the second byte.
const char* DataSet::current_record() const {
  if (state_ == DataSetState::edit || state_ == DataSetState::insert) return buffer_.data();
  if (recno_ == 0) return nullptr;
  return table().record(recno_);
}

// Calculated fields are looked at first and therefore hide a table field of the same name.
std::string DataSet::field(std::string_view name) const {
  for (const CalcField& c : calc_)
    if (same_name(c.name, name)) return c.value;
  const Field& f = field_named(name);
  const char* r = current_record();
  return r ? read_value(f, {r + 1 + f.offset, f.length}) : std::string();
}

std::string DataSet::field(std::size_t index) const {
  if (index >= fields().size()) throw Error(where() + ": there is no field number " + std::to_string(index + 1));
  const Field& f = fields()[index];
  const char* r = current_record();
  return r ? read_value(f, {r + 1 + f.offset, f.length}) : std::string();
}

std::string_view DataSet::row_bytes() const {
  const char* r = current_record();
  return r ? std::string_view(r, table().record_length()) : std::string_view();
}

void DataSet::set_field(std::string_view name, std::string_view value) {
  for (CalcField& c : calc_) {
    if (!same_name(c.name, name)) continue;
    if (value.size() > c.width)
      throw Error(where() + ": " + c.name + ": \"" + std::string(value) + "\" is longer than the field's " +
                  std::to_string(c.width) + " characters");
    // A calculated value belongs to no record, so setting it starts no edit and triggers no
    // recalculation.
    c.value = std::string(value);
    return;
  }
  if (in_calc_) throw Error(where() + ": calc_fields may only set calculated fields, not " + std::string(name));
  const Field& f = field_named(name);
  // Check the value before starting an edit, so a bad value changes nothing.
  std::vector<char> laid(f.length);
  store_value(f, value, laid.data(), table().alias());
  // edit() fills buffer_ from the stored row, so it has to come before the copy below. It throws
  // when there is no current row.
  if (state_ == DataSetState::browse) edit();
  std::memcpy(buffer_.data() + 1 + f.offset, laid.data(), f.length);
  recalc();
}

bool DataSet::deleted() const {
  const char* r = current_record();
  return r && *r == kDeletedFlag;
}

int DataSet::field_index(std::string_view name) const { return table().find_field(name); }

// Reads the table's own bytes, so a value still waiting in buffer_ does not show up here.
std::string DataSet::stored_field(std::uint32_t recno, std::size_t index) const {
  const Table& t = table();
  if (index >= t.fields().size()) throw Error(where() + ": there is no field number " + std::to_string(index + 1));
  if (recno < 1 || recno > t.record_count()) throw Error(where() + ": there is no record " + std::to_string(recno));
  const Field& f = t.fields()[index];
  return read_value(f, {t.record(recno) + 1 + f.offset, f.length});
}

void DataSet::add_calc_field(std::string name, std::size_t width) {
  for (const CalcField& c : calc_)
    if (same_name(c.name, name)) throw Error(where() + ": the calculated field " + name + " already exists");
  calc_.push_back({std::move(name), width, {}});
  if (active()) recalc();
}

void DataSet::recalc() {
  if (calc_.empty() || !active()) return;
  // The old values go before anything can return, so a position without a row does not show the
  // previous row's results.
  for (CalcField& c : calc_) c.value.clear();
  if (!calc_fields || current_record() == nullptr) return;
  // While this is set, set_field() accepts only calculated fields. That keeps the handler from
  // starting an edit, and from calling back into this method through it. It is cleared on an
  // exception as well, or ordinary fields would stay locked.
  in_calc_ = true;
  try {
    calc_fields(*this);
  } catch (...) {
    in_calc_ = false;
    throw;
  }
  in_calc_ = false;
}

// ---- positions ----

const TagOrder* DataSet::current_tag() const {
  return tag_ >= 0 ? &table().tags()[static_cast<std::size_t>(tag_)] : nullptr;
}

// The filter counts only when it is both present and switched on. It is tested against the stored
// record, past the flag byte, and not against a pending edit.
bool DataSet::visible(std::uint32_t recno) const {
  const Table& t = table();
  if (!show_deleted_ && t.deleted(recno)) return false;
  return !(filtered_ && filter_) || filter_->test(t.record(recno) + 1);
}

std::size_t DataSet::order_size() const { return table().record_count(); }

// Positions count from 0 and record numbers from 1, so without a tag position 0 is record 1.
// position_of() is the reverse.
std::uint32_t DataSet::at(std::size_t position) const {
  const TagOrder* t = current_tag();
  return t ? t->order()[position] : static_cast<std::uint32_t>(position + 1);
}

std::size_t DataSet::position_of(std::uint32_t recno) const {
  const TagOrder* t = current_tag();
  return t ? t->position_of(recno) : recno - 1;
}

// Gives the half-open range of positions worth testing. It is narrowed only when the filter
// compares one field for equality and that field leads the selected tag's key; otherwise the whole
// order is scanned. Narrowing just saves work, as callers still test each row.
std::pair<std::size_t, std::size_t> DataSet::scan_range() const {
  const std::size_t n = order_size();
  const TagOrder* tag = current_tag();
  if (!tag || !filtered_ || !filter_) return {0, n};
  const auto eq = filter_->field_equals();
  if (!eq || eq->field != tag->key().leading_field()) return {0, n};
  // The key's first bytes are the field as stored, so the rows the filter
  // passes are those whose key begins with the value (see loose_equal).
  std::string_view want = eq->value;
  // No stored value can match text that runs past the field with more than blanks. In a field of
  // 4, "SMITH" gives an empty range, while "ABC" followed by three blanks is cut to "ABC" and one
  // blank.
  if (want.size() > eq->field->length) {
    if (want.find_first_not_of(' ', eq->field->length) != std::string_view::npos) return {0, 0};
    want = want.substr(0, eq->field->length);
  }
  const auto& order = tag->order();
  const std::size_t lo = tag->lower_bound(want);
  // The order is sorted by key, so keys beginning with the value stand together from lo onwards.
  // For ADAMS, BAKER, BAKER, CLARK and the value BAKER, lo is 1, the end is 3 and the range is {1,
  // 3}.
  const auto end = std::partition_point(order.begin() + static_cast<std::ptrdiff_t>(lo), order.end(), [&](std::uint32_t r) {
    return tag->key_of(r).compare(0, want.size(), want) == 0;
  });
  return {lo, static_cast<std::size_t>(end - order.begin())};
}

std::optional<std::size_t> DataSet::find_visible(std::size_t from, int step) const {
  const auto [lo, hi] = scan_range();
  if (step > 0) {
    for (std::size_t p = std::max(from, lo); p < hi; ++p)
      if (visible(at(p))) return p;
    return std::nullopt;
  }
  if (from < lo || hi == 0 || from >= order_size()) return std::nullopt;
  for (std::size_t p = std::min(from, hi - 1);; --p) {
    if (visible(at(p))) return p;
    if (p == lo) break;
  }
  return std::nullopt;
}

// Runs before a move because buffer_ belongs to the current row. If post() throws, the caller's
// move does not take place.
void DataSet::browse_mode() {
  if (state_ == DataSetState::edit || state_ == DataSetState::insert) post();
}

// Only the event is held back while scrolling is suppressed; the calculated fields are brought up
// to date regardless.
void DataSet::moved() {
  recalc();
  if (after_scroll && scroll_suppressed_ == 0) after_scroll(*this);
}

void DataSet::first() {
  table();
  browse_mode();
  auto p = find_visible(0, +1);
  recno_ = p ? at(*p) : 0;
  bof_ = true;
  // Being on the first row sets bof_ at once, but eof_ only when the view has no row.
  eof_ = !p;
  moved();
}

void DataSet::last() {
  table();
  browse_mode();
  const std::size_t n = order_size();
  auto p = n ? find_visible(n - 1, -1) : std::nullopt;
  recno_ = p ? at(*p) : 0;
  eof_ = true;
  bof_ = !p;
  moved();
}

void DataSet::next() { move_by(1); }
void DataSet::prior() { move_by(-1); }

// Returns the signed number of visible rows actually passed. With two visible rows above,
// move_by(-5) stops on the upper one, returns -2 and sets bof_.
int DataSet::move_by(int n) {
  table();
  browse_mode();
  int moved_rows = 0;
  if (recno_ == 0) {
    bof_ = eof_ = true;
  } else if (n != 0) {
    bof_ = eof_ = false;
    // Looked up after browse_mode(), since posting may have changed the row's key and with it the
    // row's place in the order.
    std::size_t pos = position_of(recno_);
    const int step = n > 0 ? 1 : -1;
    while (moved_rows != n) {
      // Positions are unsigned, so taking 1 from position 0 would wrap round to a huge number.
      if (step < 0 && pos == 0) {
        bof_ = true;
        break;
      }
      auto p = find_visible(step > 0 ? pos + 1 : pos - 1, step);
      if (!p) {
        (step > 0 ? eof_ : bof_) = true;
        break;
      }
      pos = *p;
      moved_rows += step;
    }
    recno_ = at(pos);
  }
  moved();
  return moved_rows;
}

bool DataSet::is_empty() const { return !find_visible(0, +1).has_value(); }

// Checks that the record exists but not that it is visible, so a filtered or deleted row can
// become current this way.
void DataSet::go_to(std::uint32_t recno) {
  browse_mode();
  if (recno < 1 || recno > table().record_count())
    throw Error(where() + ": there is no record " + std::to_string(recno) + " (the table has " +
                std::to_string(table().record_count()) + ")");
  recno_ = recno;
  bof_ = eof_ = false;
  moved();
}

std::uint32_t DataSet::record_count() const { return table().record_count(); }

// ---- orders ----

std::vector<std::string> DataSet::tag_names() const {
  std::vector<std::string> names;
  for (const TagOrder& t : table().tags()) names.push_back(t.name());
  return names;
}

void DataSet::select_tag(int index) {
  // The number is checked before browse_mode(), so a wrong one does not post the pending edit. The
  // current row stays the same under the new tag; only its neighbours change.
  if (index < 0 || static_cast<std::size_t>(index) >= table().tags().size())
    throw Error(where() + ": there is no tag number " + std::to_string(index) + " (the table has " +
                std::to_string(table().tags().size()) + ")");
  browse_mode();
  if (tag_ != index) view_changed();
  tag_ = index;
}

void DataSet::select_tag(std::string_view name) {
  const auto& tags = table().tags();
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (same_name(tags[i].name(), name)) return select_tag(static_cast<int>(i));
  throw Error(where() + ": there is no tag named " + std::string(name));
}

void DataSet::select_no_tag() {
  table();
  browse_mode();
  if (tag_ != -1) view_changed();
  tag_ = -1;
}

std::string DataSet::tag_name() const { return tag_ >= 0 ? current_tag()->name() : std::string(); }

bool DataSet::seek(std::string_view key) {
  const TagOrder* tag = current_tag();
  if (!tag) throw Error(where() + ": seek needs a selected tag");
  browse_mode();
  // Keys are blank-filled, so blanks at the end of the value only need to meet
  // blanks or the key's end: search on the value without them.
  std::string_view stem = key;
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const auto& order = tag->order();
  // Starts at the first key not below the stem and walks on, because keys sharing the stem may
  // still fail the full comparison or be hidden from the view. Once a key no longer begins with
  // the stem, no later one can.
  for (std::size_t p = tag->lower_bound(stem); p < order.size(); ++p) {
    const std::string_view k = tag->key_of(order[p]);
    if (k.compare(0, stem.size(), stem) != 0) break;
    if (loose_equal(k, key) && visible(order[p])) {
      recno_ = order[p];
      bof_ = eof_ = false;
      moved();
      return true;
    }
  }
  // Not found: past the end, as after moving beyond the last row.
  const std::size_t n = order_size();
  auto p = n ? find_visible(n - 1, -1) : std::nullopt;
  recno_ = p ? at(*p) : 0;
  eof_ = true;
  bof_ = !p;
  moved();
  return false;
}

// ---- filter ----

void DataSet::settle_after_view_change() {
  if (!active()) return;
  // A row that is still in the view stays current without a scroll event; otherwise the position
  // goes to the first visible row, and first() reports that.
  if (recno_ != 0 && visible(recno_)) {
    bof_ = eof_ = false;
    recalc();
    return;
  }
  first();
}

void DataSet::set_filter(std::string_view expression) {
  std::string text(expression);
  std::optional<Expression> parsed;
  std::string_view trimmed = expression;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  // The new filter is parsed before the pending edit is posted or the old filter replaced, so a
  // faulty text changes nothing. On a closed data set only the text is kept, and open() parses it.
  if (active() && !trimmed.empty()) {
    parsed = Expression::parse(text, table().fields());
    if (!parsed->is_condition()) throw Error(where() + ": the filter \"" + printable(text) + "\" is not a comparison");
  }
  if (active()) browse_mode();
  filter_text_ = trimmed.empty() ? std::string() : text;
  filter_ = std::move(parsed);
  view_changed();
  // A filter that is switched off hides nothing, so the position can stay where it is.
  if (filtered_) settle_after_view_change();
}

void DataSet::set_filtered(bool on) {
  if (active()) browse_mode();
  if (filtered_ != on) view_changed();
  filtered_ = on;
  settle_after_view_change();
}

// Searches the view from its start, not from the current row, for the first row in which all the
// pairs match without regard to case. When none does, the position stays as it was, though a
// pending edit has been posted.
bool DataSet::locate(const std::vector<std::pair<std::string, std::string>>& fields_values) {
  std::vector<std::pair<const Field*, std::string>> wanted;
  for (const auto& [name, value] : fields_values) {
    std::string v = value;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    // The names are resolved before browse_mode(), so an unknown field throws with the edit still
    // open.
    wanted.emplace_back(&field_named(name), to_upper(v));
  }
  browse_mode();
  const auto [lo, hi] = scan_range();
  for (std::size_t p = lo; p < hi; ++p) {
    const std::uint32_t r = at(p);
    if (!visible(r)) continue;
    const char* rec = table().record(r) + 1;
    bool all = true;
    for (const auto& [f, v] : wanted) {
      all = to_upper(read_value(*f, {rec + f->offset, f->length})) == v;
      if (!all) break;
    }
    if (all) {
      recno_ = r;
      bof_ = eof_ = false;
      moved();
      return true;
    }
  }
  return false;
}

// ---- reading the view whole ----

std::uint64_t DataSet::changed_at() const {
  // A closed data set has only its own stamp to offer. A caller that kept an earlier result can
  // compare stamps to see whether it still holds.
  return std::max(view_changed_at_, table_ ? table_->changed_at() : std::uint64_t{0});
}

std::vector<std::uint32_t> DataSet::visible_rows() const {
  const Table& t = table();
  const TagOrder* tag = current_tag();
  const auto [lo, hi] = scan_range();
  // The order is fetched once for the whole pass. The two tests in the loop are those of visible()
  // and have to stay in step with it, or this list and the moving calls would show different rows.
  const std::vector<std::uint32_t>* order = tag ? &tag->order() : nullptr;
  std::vector<std::uint32_t> rows;
  rows.reserve(hi - lo);
  for (std::size_t p = lo; p < hi; ++p) {
    const std::uint32_t r = order ? (*order)[p] : static_cast<std::uint32_t>(p + 1);
    if (!show_deleted_ && t.deleted(r)) continue;
    if (filtered_ && filter_ && !filter_->test(t.record(r) + 1)) continue;
    rows.push_back(r);
  }
  return rows;
}

bool DataSet::comes_before(std::uint32_t a, std::uint32_t b) const {
  const TagOrder* tag = current_tag();
  if (!tag) return a < b;
  const int c = tag->key_of(a).compare(tag->key_of(b));
  // Equal keys fall back on the record number, so two different rows have a definite order.
  return c < 0 || (c == 0 && a < b);
}

// ---- edits ----

void DataSet::append() {
  Table& t = table();
  if (!appends_allowed) throw Error(where() + ": appending rows is not allowed on this data set");
  browse_mode();
  // A blank first byte means not deleted, so the new row starts out live with all its fields
  // blank. recno_ keeps the former row, which is where cancel() returns to.
  buffer_.assign(t.record_length(), ' ');
  state_ = DataSetState::insert;
  recalc();
}

void DataSet::edit() {
  Table& t = table();
  if (state_ != DataSetState::browse) return;
  if (recno_ == 0) throw Error(where() + ": there is no current row to edit");
  buffer_.assign(t.record(recno_), t.record(recno_) + t.record_length());
  // This copy is what post() hands over as the row's state before the edit, and what it compares
  // to recognise a conflict.
  original_ = buffer_;
  state_ = DataSetState::edit;
  if (after_edit) after_edit(*this);
}

void DataSet::post() {
  Table& t = table();
  if (state_ != DataSetState::edit && state_ != DataSetState::insert) return;
  // Called while the edit is still open, so the handler can correct fields through set_field(). If
  // it throws, nothing is written and the edit remains.
  if (before_post) before_post(*this);
  if (state_ == DataSetState::insert) {
    recno_ = t.append_records(buffer_.data(), 1);
    bof_ = eof_ = false;
  } else {
    try {
      t.write_changes(recno_, original_.data(), buffer_.data());
    } catch (const Error&) {
      // A conflict shows the stored row again; a lock refused keeps the edit to retry.
      if (std::memcmp(t.record(recno_), original_.data(), original_.size()) != 0) {
        state_ = DataSetState::browse;
        buffer_.clear();
        recalc();
      }
      throw;
    }
  }
  // The posted row stays current even when its new values no longer pass the filter; the next move
  // leaves it behind.
  state_ = DataSetState::browse;
  buffer_.clear();
  recalc();
}

void DataSet::cancel() {
  table();
  if (state_ != DataSetState::edit && state_ != DataSetState::insert) return;
  state_ = DataSetState::browse;
  buffer_.clear();
  recalc();
}

void DataSet::delete_record() {
  Table& t = table();
  // A row being inserted is not in the table yet, so deleting it amounts to dropping the buffer.
  if (state_ == DataSetState::insert) return cancel();
  cancel();
  if (recno_ == 0) throw Error(where() + ": there is no current row to delete");
  std::vector<char> row(t.record(recno_), t.record(recno_) + t.record_length());
  const std::vector<char> original = row;
  row[0] = kDeletedFlag;
  // Only the flag: values another user stored meanwhile are kept with the row.
  t.write_changes(recno_, original.data(), row.data());
  // With deleted rows shown, the row only gains its flag and the position does not change.
  if (visible(recno_)) return recalc();
  // The row left the view: go on to the next one, or the one before at the end.
  const std::size_t pos = position_of(recno_);
  auto p = find_visible(pos + 1, +1);
  if (!p && pos > 0) p = find_visible(pos - 1, -1);
  recno_ = p ? at(*p) : 0;
  bof_ = eof_ = !p;
  moved();
}

void DataSet::set_show_deleted(bool show) {
  if (active()) browse_mode();
  if (show_deleted_ != show) view_changed();
  show_deleted_ = show;
  settle_after_view_change();
}

// ---- bulk work ----

void DataSet::pack() {
  Table& t = table();
  // A pending edit knows its row only by record number, which packing can change, so it is posted
  // beforehand. The old position is given up for the same reason.
  browse_mode();
  t.pack();
  first();
}

void DataSet::zap(std::uint32_t from, std::uint32_t to) {
  Table& t = table();
  browse_mode();
  t.zap(from, to);
  first();
}

void DataSet::copy_to(std::string_view file) {
  Table& t = table();
  browse_mode();
  std::filesystem::path target = database().resolve(file);
  std::error_code ec;
  // With the error code passed in, a target that does not exist yet simply counts as a different
  // file instead of throwing.
  if (std::filesystem::equivalent(target, t.file(), ec)) throw Error(t.label() + ": cannot copy a table onto itself");
  if (database().is_open(target)) throw Error(target.string() + ": the table is open, so the copy of " + t.alias() + " cannot replace it");
  // The copy takes the rows of the current view, so the filter, the tag order and the setting for
  // deleted rows all shape it.
  t.copy_records(target, visible_rows());
}

// Builds all the rows in memory and appends them in one call, so a value that does not fit leaves
// the table untouched. The source's rows are not tested against this data set's filter.
void DataSet::append_from(std::string_view file) {
  Table& t = table();
  if (!appends_allowed) throw Error(where() + ": appending rows is not allowed on this data set");
  browse_mode();
  std::filesystem::path source = database().resolve(file);
  std::vector<char> rows;
  std::uint32_t count = 0;
  {
    // Opened on its own: a plain shared reader that lets go as soon as it is read.
    Table other(source, source.stem().string(), false, &database().locking, false);
    struct Pair {
      const Field* from;
      const Field* to;
    };
    std::vector<Pair> pairs;
    for (const Field& f : other.fields()) {
      int i = t.find_field(f.name);
      // Fields are paired by name and type. A field of this table without a partner stays blank,
      // and a source field without one is left out.
      if (i >= 0 && t.fields()[static_cast<std::size_t>(i)].type == f.type)
        pairs.push_back({&f, &t.fields()[static_cast<std::size_t>(i)]});
    }
    std::vector<char> row(t.record_length());
    for (std::uint32_t r = 1; r <= other.record_count(); ++r) {
      if (!show_deleted_ && other.deleted(r)) continue;
      std::fill(row.begin(), row.end(), ' ');
      // Deleted rows get this far only when they are shown, and they arrive still marked as
      // deleted.
      row[0] = other.record(r)[0] == kDeletedFlag ? kDeletedFlag : ' ';
      for (const Pair& p : pairs) {
        std::string value = read_value(*p.from, {other.record(r) + 1 + p.from->offset, p.from->length});
        try {
          store_value(*p.to, value, row.data() + 1 + p.to->offset, t.alias());
        } catch (const Error& e) {
          throw Error(std::string(e.what()) + " (record " + std::to_string(r) + " of " + source.string() +
                      "); nothing was appended");
        }
      }
      rows.insert(rows.end(), row.begin(), row.end());
      ++count;
    }
  }
  if (count) t.append_records(rows.data(), count);
}

void DataSet::refresh() {
  Table& t = table();
  browse_mode();
  const std::uint32_t keep = recno_;
  t.reload();
  // The count is checked before visible(), which would otherwise read a record the reloaded table
  // may no longer have.
  if (keep != 0 && keep <= t.record_count() && visible(keep)) {
    recno_ = keep;
    bof_ = eof_ = false;
    recalc();
  }
}

void DataSet::table_renumbered() {
  // Record numbers moved under us: an edit in progress no longer knows its row.
  view_changed();
  // Going to browse first discards the edit; otherwise first() below would post it to whatever row
  // now has that number.
  state_ = DataSetState::browse;
  buffer_.clear();
  if (recno_ > table().record_count()) recno_ = 0;
  if (recno_ == 0 || !visible(recno_)) {
    ++scroll_suppressed_;
    first();
    --scroll_suppressed_;
  }
}

// ---- bound views ----

void DataSet::disable_controls() {
  // Calls nest, and the views hear only of the outermost pair. After two disables, the first
  // enable is silent and the second one turns the views on again.
  if (controls_disabled_++ == 0 && views_enabled_changed) views_enabled_changed(*this, false);
}

void DataSet::enable_controls() {
  // A surplus call is ignored, so the count cannot fall below zero and upset later pairs.
  if (controls_disabled_ == 0) return;
  if (--controls_disabled_ == 0 && views_enabled_changed) views_enabled_changed(*this, true);
}

}  // namespace orvexa::engine
