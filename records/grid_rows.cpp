/*
 * Keeps a copy of a data set's visible record numbers for a grid and reads it again only when the
 * set's change stamp moves. stale tells whether update has work to do; update refreshes the copy,
 * and cell and current answer from it.
 */
#include "records/grid_rows.h"

#include <algorithm>

#include "engine/error.h"
#include "records/records.h"

namespace orvexa::records {

GridRows::GridRows(engine::DataSet& data, std::vector<std::string> columns)
    : data_(data), columns_(std::move(columns)) {}

bool GridRows::stale() const {
  if (!data_.active()) return !rows_.empty() || read_at_ != 0;
  return data_.state() == engine::DataSetState::browse && data_.changed_at() != read_at_;
}

bool GridRows::update() {
  if (!data_.active()) {
    const bool had = !rows_.empty() || read_at_ != 0;
    rows_.clear();
    fields_.clear();
    read_at_ = 0;
    return had;
  }
  // Outside browse state the last rows stay, so the grid does not shift during an edit.
  if (data_.state() != engine::DataSetState::browse) return false;
  const std::uint64_t now = data_.changed_at();
  if (now == read_at_) return false;
  // Noted before the read, so a failed read is not tried again until the stamp changes.
  read_at_ = now;
  fields_.clear();
  for (const std::string& c : columns_) fields_.push_back(data_.field_index(c));
  // A table without one of the columns shows no rows, as it cannot show them whole.
  if (std::find(fields_.begin(), fields_.end(), -1) != fields_.end()) {
    rows_.clear();
    return true;
  }
  try {
    rows_ = data_.visible_rows();
  } catch (const engine::Error&) {
    // The rows of the last read stay.
  }
  return true;
}

std::string GridRows::cell(int row, int column) const {
  if (row < 0 || row >= size() || column < 0 || column >= static_cast<int>(fields_.size()) || !data_.active()) return {};
  const std::uint32_t r = rows_[static_cast<std::size_t>(row)];
  // The copy may be older than the table, so a record number past its end gives an empty cell.
  if (r > data_.record_count()) return {};
  const std::string value = data_.stored_field(r, static_cast<std::size_t>(fields_[static_cast<std::size_t>(column)]));
  return columns_[static_cast<std::size_t>(column)] == "DOB" ? dob_shown(value) : value;
}

int GridRows::current() const {
  if (!data_.active() || data_.recno() == 0) return -1;
  const std::uint32_t at = data_.recno();
  // The binary search needs rows_ in comes_before order; the equality test turns a record outside
  // the view into -1.
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), at,
                                   [this](std::uint32_t r, std::uint32_t x) { return data_.comes_before(r, x); });
  return it != rows_.end() && *it == at ? static_cast<int>(it - rows_.begin()) : -1;
}

}  // namespace orvexa::records
