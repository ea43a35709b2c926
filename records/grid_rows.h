#pragma once
// What an owner or animal grid shows, read from its data set without moving
// it: the record numbers of the rows in the data set's order and filter,
// read again only when the data set says something changed, and each cell
// read from its row when the view asks for it. A practice's twenty years of
// owners cost a list of record numbers, not a copy of every value.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_set.h"

namespace orvexa::records {

class GridRows {
 public:
  // `columns` are the data set's field names in column order; a DOB column
  // shows the short date form.
  GridRows(engine::DataSet& data, std::vector<std::string> columns);

  // Reads the rows again when they may have changed; true when they did (a
  // view shows them anew). While a row is being edited or added the rows
  // of the last read are kept, as the edit is not in the table yet.
  bool update();
  // Whether update() would read the rows again.
  bool stale() const;
  int size() const { return static_cast<int>(rows_.size()); }
  int columns() const { return static_cast<int>(columns_.size()); }
  std::uint32_t recno(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The value as the grid shows it; empty outside the rows.
  std::string cell(int row, int column) const;
  // The row of the data set's current record; -1 when it is not among them.
  int current() const;

 private:
  engine::DataSet& data_;
  std::vector<std::string> columns_;
  std::vector<int> fields_;  // the field number of each column
  std::vector<std::uint32_t> rows_;
  std::uint64_t read_at_ = 0;
};

}  // namespace orvexa::records
