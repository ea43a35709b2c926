/*
 * Turns aliases into table files and lets data sets share one open table per file. A name goes
 * through resolve() to a path, existing() insists that the file is there, and key_for() makes the
 * path comparable, so acquire() can hand back a table already open on it. The map holds only weak
 * pointers, so a table lives as long as some caller keeps the shared pointer it was given.
 */
#include "engine/database.h"

#include <algorithm>

#include "engine/data_set.h"
#include "engine/error.h"

namespace orvexa::engine {

Database::Database(std::filesystem::path data_path) : data_path_(std::move(data_path)) {}

Database::~Database() {
  // Walks a copy, because a data set that withdraws itself while closing would invalidate
  // iteration over data_sets_.
  auto sets = data_sets_;
  for (DataSet* d : sets) d->database_closed();
}

void Database::set_data_path(std::filesystem::path folder) {
  auto sets = data_sets_;
  for (DataSet* d : sets) d->close();
  data_path_ = std::move(folder);
}

std::filesystem::path Database::resolve(std::string_view name) const {
  std::filesystem::path p{std::string(name)};
  if (!p.has_extension()) p += ".dbf";
  if (p.is_relative()) p = (data_path_.empty() ? std::filesystem::path(".") : data_path_) / p;
  std::filesystem::path found = find_ignoring_case(p.parent_path(), p.filename().string());
  return found.empty() ? p : found;
}

void Database::withdraw(DataSet* d) { data_sets_.erase(std::remove(data_sets_.begin(), data_sets_.end(), d), data_sets_.end()); }

static std::filesystem::path key_for(const std::filesystem::path& file) {
  std::error_code ec;
  // Different spellings of one path must give one key, or the file would be opened as two tables.
  // On failure the path serves as it stands.
  auto k = std::filesystem::weakly_canonical(file, ec);
  return ec ? file : k;
}

bool Database::is_open(const std::filesystem::path& file) const {
  auto it = tables_.find(key_for(file));
  return it != tables_.end() && !it->second.expired();
}

std::filesystem::path Database::existing(std::string_view alias) const {
  std::filesystem::path file = resolve(alias);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    throw Error(to_upper(alias) + ": there is no table file " + file.filename().string() + " in " +
                file.parent_path().string());
  return file;
}

// The alias a table is named by in messages: the name given, without its extension.
static std::string alias_of(std::string_view name) { return std::filesystem::path(std::string(name)).stem().string(); }

RowStream Database::stream(std::string_view alias, std::size_t block_bytes) const {
  return RowStream(existing(alias), alias_of(alias), &locking, block_bytes);
}

std::shared_ptr<Table> Database::acquire(std::string_view alias, bool exclusive) {
  std::filesystem::path file = existing(alias);
  const auto key = key_for(file);
  std::erase_if(tables_, [](const auto& entry) { return entry.second.expired(); });
  // operator[] adds an empty entry for a new key. Should the Table constructor throw, that entry
  // stays but counts as expired, so is_open() ignores it and the next acquire() sweeps it out.
  if (auto existing = tables_[key].lock()) {
    if (exclusive) existing->add_exclusive_user();
    return existing;
  }
  auto table = std::make_shared<Table>(file, alias_of(alias), exclusive, &locking);
  tables_[key] = table;
  return table;
}

}  // namespace orvexa::engine
