#pragma once
// The station's database component: a data path (a host folder) in which tables
// are opened by alias, the engine settings every table shares (row locking), and
// the one place that knows which files are open, so that two data sets on the
// same file share one Table.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table.h"

namespace orvexa::engine {

class DataSet;

class Database {
 public:
  explicit Database(std::filesystem::path data_path = {});
  // Closes every data set on it; one that outlives it reports an Error when used.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& data_path() const { return data_path_; }
  // Changing the folder closes every open data set of this database.
  void set_data_path(std::filesystem::path folder);

  // The file an alias or file name stands for: relative names are in the data
  // path, ".dbf" is added when there is no extension, and the name is matched
  // ignoring case ("TECH" finds "tech.dbf"). Missing files keep the name given.
  std::filesystem::path resolve(std::string_view name) const;

  // The table `alias` stands for, to be read once through (see RowStream).
  RowStream stream(std::string_view alias, std::size_t block_bytes = RowStream::kBlockBytes) const;

  LockPolicy locking;

 private:
  friend class DataSet;
  std::shared_ptr<Table> acquire(std::string_view alias, bool exclusive);
  // resolve(), and an Error when there is no such file.
  std::filesystem::path existing(std::string_view alias) const;
  bool is_open(const std::filesystem::path& file) const;
  void enroll(DataSet* d) { data_sets_.push_back(d); }
  void withdraw(DataSet* d);

  std::filesystem::path data_path_;
  std::map<std::filesystem::path, std::weak_ptr<Table>> tables_;
  std::vector<DataSet*> data_sets_;
};

}  // namespace orvexa::engine
