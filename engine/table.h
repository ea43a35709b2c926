#pragma once
// One open table file, shared by every data set of a Database that opens it: the
// records are held in memory as read (written through on every change) and the
// tag orders are kept here, so two data sets on the same file always see the
// same rows in the same order. Beside it, RowStream: a table read once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbf_format.h"
#include "engine/expression.h"
#include "engine/file_io.h"
#include "engine/tags.h"

namespace orvexa::engine {

// How hard a post tries to lock its record before giving up. The pause is a
// function so that tests do not wait a real second per attempt.
struct LockPolicy {
  int attempts = 5;
  std::chrono::milliseconds pause{1000};
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: std::this_thread::sleep_for
};

class Table;

// Stamps that only grow, shared by every table and data set of the process:
// each change to rows, or to which rows a data set shows in what order, takes
// a new one, so a view that kept the stamp of what it last read knows by one
// comparison whether it must read again.
std::uint64_t next_change_stamp();

// A tag's order: record numbers sorted by (key, record number). Keys are kept
// per record so a changed row can be found and moved without a rebuild; they
// lie end to end in one block, not in a string each, so a build of a hundred
// thousand keys is a few allocations and not a hundred thousand.
//
// The order is built when it is first asked for (a seek, a move in tag order),
// not when the table opens: a table read in record order, or whose other tags
// are never selected, never pays for sorting. Until then changes and appends
// leave it alone, since the build reads every row as it then stands.
class TagOrder {
 public:
  TagOrder(std::string name, Expression key, const Table& table)
      : name_(std::move(name)), key_(std::move(key)), table_(&table) {}
  const std::string& name() const { return name_; }
  const Expression& key() const { return key_; }
  std::string_view key_of(std::uint32_t recno) const {
    ensure_built();
    return stored_key(recno);
  }
  const std::vector<std::uint32_t>& order() const {
    ensure_built();
    return order_;
  }
  bool built() const { return built_; }

  // Forgets the order; the next use builds it from the table's rows.
  void discard();
  void add(std::uint32_t recno, const char* record);      // a new last record
  void update(std::uint32_t recno, const char* record);   // a changed record
  std::size_t position_of(std::uint32_t recno) const;
  // First position whose key is not below `key`.
  std::size_t lower_bound(std::string_view key) const;

 private:
  void ensure_built() const {
    if (!built_) build();
  }
  void build() const;
  void sort() const;  // order_ from the stored keys
  std::string_view stored_key(std::uint32_t recno) const {
    const KeySpan& k = spans_[recno - 1];
    return {keys_.data() + k.offset, k.length};
  }
  // Stores a record's new key, over its old one when it fits.
  void store_key(std::uint32_t recno, std::string_view key);
  std::size_t insert_position(std::string_view key, std::uint32_t recno) const;
  struct KeySpan {
    std::size_t offset;
    std::size_t length;
  };
  std::string name_;
  Expression key_;
  const Table* table_;
  // Filled on first use by const readers: the order is a cache of the rows.
  mutable bool built_ = false;
  mutable std::string keys_;            // every record's key, end to end
  mutable std::vector<KeySpan, RowAllocator<KeySpan>> spans_;  // where record n's key lies in keys_
  mutable std::vector<std::uint32_t> order_;
  std::string scratch_;                 // a changed row's key, before it is stored
};

class Table {
 public:
  // Opens and checks the file; `exclusive` takes a whole-file write lock, else a
  // read lock on the open-lock byte. Throws Error when the file is in use that
  // way by another opener, or is not a sound table.
  // `with_tags` off skips the tag orders (a table read once, e.g. by append_from).
  Table(std::filesystem::path file, std::string alias, bool exclusive, const LockPolicy* locking,
        bool with_tags = true);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::filesystem::path& file() const { return file_; }
  const std::string& alias() const { return alias_; }
  // "ALIAS (path)": how every message names the table.
  std::string label() const;

  const std::vector<Field>& fields() const { return header_.fields; }
  int find_field(std::string_view name) const;
  std::uint16_t record_length() const { return header_.record_length; }
  std::uint32_t record_count() const { return header_.record_count; }
  const char* record(std::uint32_t recno) const {
    return row_bytes() + std::size_t{recno - 1} * header_.record_length;
  }
  bool deleted(std::uint32_t recno) const { return *record(recno) == kDeletedFlag; }

  const std::vector<TagOrder>& tags() const { return tags_; }
  // The stamp of the last change to the rows (an edit, an append, a pack, a reload).
  std::uint64_t changed_at() const { return changed_at_; }

  bool exclusive() const { return exclusive_users_ > 0; }
  // Another exclusive user in this process; upgrades the file lock on the first.
  void add_exclusive_user();
  void remove_exclusive_user();

  // Writes a whole record (deletion flag first) under its byte-range lock.
  void write_record(std::uint32_t recno, const char* bytes);
  // Writes what one editor changed in a record, taking in what other programs
  // wrote to it since `original` was read: under the record's lock the record
  // is read from the file, the editor's changed fields (and deletion flag) are
  // laid over it, and the result is written. When another program changed a
  // field the editor changed too, to another value, nothing is written, the
  // row in memory becomes the file's, and an Error names the table, record and
  // field: neither station's change is lost silently.
  void write_changes(std::uint32_t recno, const char* original, const char* changed);
  // Appends records after any that other programs appended meanwhile; returns the
  // first new record number. The count in the header moves only after the rows
  // are on disk, so a crash in between leaves the table as it was.
  std::uint32_t append_records(const char* bytes, std::uint32_t count);

  // Both need the table opened exclusively and replace the file whole.
  void pack();
  void zap(std::uint32_t from, std::uint32_t to);
  // Writes the given records into a new table file of this structure.
  void copy_records(const std::filesystem::path& target, const std::vector<std::uint32_t>& recnos) const;
  // Reads the file again, taking in what other programs changed.
  void reload();

  // Data sets over this table; told when record numbers change (pack, zap, reload).
  void attach(class DataSet* view) { views_.push_back(view); }
  void detach(class DataSet* view);

 private:
  void load();
  char* row_bytes() const { return const_cast<char*>(rows_.data()); }
  void read_tags();
  void replace_with(const std::vector<char>& rows, std::uint32_t count);
  void lock_with_retry(std::int64_t start, std::int64_t length, const std::string& what,
                       LockKind kind = LockKind::write);
  void take_in_appended(std::uint32_t disk_count);
  void renumbered();
  void require_exclusive(const char* operation) const;
  void require_writable() const;

  std::filesystem::path file_;
  std::string alias_;
  const LockPolicy* locking_;
  UniqueFd fd_;
  bool read_only_ = false;
  int exclusive_users_ = 0;
  std::vector<char> header_bytes_;
  Header header_;
  RowBuffer rows_;
  std::vector<TagOrder> tags_;
  std::vector<class DataSet*> views_;
  std::uint64_t changed_at_ = next_change_stamp();
};

// A table read once, front to back, by a reader that keeps none of it (a
// dump): the rows pass through one block of a few hundred kilobytes, read
// over again, where a Table holds them all in fresh memory, whose page faults
// would cost more than the reading. It opens the file as a shared Table does
// (the same lock, checks and messages; no tags) and hands out the rows the
// header counted then: an append meanwhile only adds rows past those, and the
// open lock, held until the stream is gone, keeps a pack or zap out.
class RowStream {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
  // Readable bytes past the end of every block handed out, so a reader may
  // load a field in whole machine words; what they hold means nothing.
  static constexpr std::size_t kSlack = 64;

  // `block_bytes` is rounded down to whole rows (one row at least).
  RowStream(std::filesystem::path file, std::string alias, const LockPolicy* locking,
            std::size_t block_bytes = kBlockBytes);
  RowStream(RowStream&&) noexcept = default;

  const std::filesystem::path& file() const { return file_; }
  std::string label() const;
  const std::vector<Field>& fields() const { return header_.fields; }
  std::uint16_t record_length() const { return header_.record_length; }
  std::uint32_t record_count() const { return header_.record_count; }

  // The next rows in record order, whole and end to end (deletion flag
  // first); empty after the last. Valid until the next call.
  std::span<const char> next();

 private:
  std::filesystem::path file_;
  std::string alias_;
  UniqueFd fd_;
  Header header_;
  std::uint32_t block_rows_ = 1;
  std::uint32_t done_ = 0;  // rows handed out
  std::unique_ptr<char[]> block_;  // not cleared first: every row handed out is read over it
};

// Creates an empty table file (whole, via a temporary name). Refuses to replace
// an existing file unless `replace` is set.
void create_table(const std::filesystem::path& file, std::vector<Field> fields,
                  TableVersion version = TableVersion::foxpro, bool replace = false);

}  // namespace orvexa::engine
