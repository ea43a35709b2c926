#include "engine/table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/data_set.h"
#include "engine/error.h"

namespace orvexa::engine {

namespace {
// Releases a byte-range lock however the write in between ends.
struct RangeUnlock {
  int fd;
  std::int64_t start, length;
  bool active;
  ~RangeUnlock() {
    if (active) try_lock(fd, LockKind::unlock, start, length);
  }
};
// Room for `extra` more bytes of rows. A large buffer comes with all its pages
// in place (allocate_rows), so it grows by an eighth rather than doubling: an
// append to a big table must not fill a second copy's worth of spare memory.
void make_room(RowBuffer& rows, std::size_t extra) {
  if (rows.size() + extra > rows.capacity()) rows.reserve(rows.size() + std::max(extra, rows.size() / 8));
}

// Takes a byte-range lock, trying as often as `locking` says; then an Error
// naming the table (`label`) and what was locked (`what`).
void lock_or_give_up(int fd, const LockPolicy* locking, std::int64_t start, std::int64_t length,
                     const std::string& label, const std::string& what, LockKind kind) {
  const int attempts = std::max(1, locking ? locking->attempts : 5);
  for (int i = 0; i < attempts; ++i) {
    if (try_lock(fd, kind, start, length)) return;
    if (i + 1 == attempts) break;
    auto pause = locking ? locking->pause : std::chrono::milliseconds(1000);
    if (locking && locking->sleep) locking->sleep(pause);
    else std::this_thread::sleep_for(pause);
  }
  throw Error(label + ": " + what + " is locked by another user (gave up after " + std::to_string(attempts) +
              " attempts)");
}

// Opens a table file and takes the open lock: a whole-file write lock for an
// exclusive opener, else a read lock on the open-lock byte. `label` names the
// table in messages; `read_only` tells whether only a read-only open was had
// (always so without `writable`).
UniqueFd open_table_file(const std::filesystem::path& file, const std::string& label, bool exclusive, bool writable,
                         bool& read_only) {
  // The file may be replaced (pack, copy) between our open and our lock; a lock on
  // a file that no longer has the name would protect nothing, so open again.
  for (int attempt = 0;; ++attempt) {
    read_only = !writable;
    int fd = ::open(file.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 && writable && (errno == EACCES || errno == EROFS)) {
      fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      read_only = fd >= 0;
    }
    if (fd < 0) throw Error(label + ": cannot open the table: " + std::strerror(errno));
    UniqueFd owned(fd);
    if (exclusive) {
      if (read_only) throw Error(label + ": the table file is read-only, so it cannot be opened exclusively");
      if (!try_lock(fd, LockKind::write, 0, 0))
        throw Error(label + ": the table is in use by another program, so it cannot be opened exclusively");
    } else if (!try_lock(fd, LockKind::read, kOpenLockByte, 1)) {
      throw Error(label + ": the table is opened exclusively by another program");
    }
    struct stat by_fd {}, by_name {};
    if (::fstat(fd, &by_fd) == 0 && ::stat(file.c_str(), &by_name) == 0 && by_fd.st_ino == by_name.st_ino &&
        by_fd.st_dev == by_name.st_dev)
      return owned;
    if (attempt == 3) throw Error(label + ": the table file keeps being replaced while opening it");
  }
}

// Reads and checks the header; `head` gets its bytes. The caller holds what
// keeps an appender from changing the count meanwhile.
Header read_header(int fd, const std::string& name, std::vector<char>& head) {
  const std::uint64_t size = file_size(fd, name);
  head.assign(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderPrefix)), '\0');
  read_exactly(fd, head.data(), head.size(), 0, name);
  if (head.size() == kHeaderPrefix) {
    // The header's length is in its own first bytes; one past the file is left
    // to parse_header to name.
    const std::size_t length = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
    if (length > head.size() && length <= size) {
      head.resize(length);
      read_exactly(fd, head.data() + kHeaderPrefix, length - kHeaderPrefix, kHeaderPrefix, name);
    }
  }
  // parse_header checks that the file holds every counted row.
  return parse_header(head, size, name);
}
}  // namespace

std::uint64_t next_change_stamp() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// ---- TagOrder ----

void TagOrder::build() const {
  const std::uint32_t count = table_->record_count();
  keys_.clear();
  spans_.resize(count);
  std::vector<Expression::Span> fields;
  if (key_.field_spans(fields)) {
    // A key that only joins fields is bytes copied out of the row, all of one
    // length: no walk over the expression per row.
    std::size_t length = 0;
    for (const auto& f : fields) length += f.length;
    keys_.resize(length * count);
    char* out = keys_.data();
    for (std::uint32_t r = 0; r < count; ++r) {
      const char* row = table_->record(r + 1) + 1;
      for (const auto& f : fields) {
        std::memcpy(out, row + f.offset, f.length);
        out += f.length;
      }
      spans_[r] = {std::size_t{r} * length, length};
    }
  } else {
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::size_t at = keys_.size();
      key_.evaluate(table_->record(r + 1) + 1, keys_);
      spans_[r] = {at, keys_.size() - at};
      // Keys of fixed-width fields are all as long as the first: room for every one.
      if (r == 0) keys_.reserve(keys_.size() * count);
    }
  }
  sort();
  built_ = true;
}

void TagOrder::sort() const {
  // Sorting record numbers that point at their keys compares through two
  // lookups into a block far bigger than the cache. Each entry carries instead
  // the first bytes of its key that can decide anything, as big-endian words,
  // so most comparisons are integer compares of neighbouring memory.
  //
  // When every key is as long as the others, a column in which all keys agree
  // decides no comparison and is left out; a tag over padded fields (a species
  // name of 20 that uses 6) then fits its deciding bytes in the words, and only
  // equal keys are left to the record number. Keys of unequal length (trim())
  // use their leading bytes, zero-filled: a word compare that differs then
  // agrees with the byte compare of the keys, and equal words fall back to it.
  constexpr std::size_t kWords = 3, kPacked = kWords * 8;
  struct Entry {
    std::uint64_t word[kWords];
    std::uint32_t recno;
  };
  const std::uint32_t count = table_->record_count();
  bool same_length = count > 0;
  for (std::uint32_t r = 1; r < count && same_length; ++r) same_length = spans_[r].length == spans_[0].length;
  std::vector<std::uint32_t> columns;
  if (same_length) {
    const std::size_t length = spans_[0].length;
    std::vector<unsigned char> differs(length, 0);
    const auto* first = reinterpret_cast<const unsigned char*>(keys_.data() + spans_[0].offset);
    for (std::uint32_t r = 1; r < count; ++r) {
      const auto* k = reinterpret_cast<const unsigned char*>(keys_.data() + spans_[r].offset);
      for (std::size_t c = 0; c < length; ++c) differs[c] |= static_cast<unsigned char>(k[c] ^ first[c]);
    }
    for (std::size_t c = 0; c < length; ++c)
      if (differs[c]) columns.push_back(static_cast<std::uint32_t>(c));
  }
  // The words hold the whole of every deciding column: equal words are equal keys.
  const bool words_decide = same_length && columns.size() <= kPacked;
  // Every entry is written below: no clearing pass over fresh memory first,
  // and the sort's jumps over megabytes of entries stay within huge pages.
  std::vector<Entry, RowAllocator<Entry>> entries(count);
  for (std::uint32_t r = 0; r < count; ++r) {
    const auto* k = reinterpret_cast<const unsigned char*>(keys_.data() + spans_[r].offset);
    const std::size_t n = same_length ? std::min(columns.size(), kPacked) : std::min(spans_[r].length, kPacked);
    Entry& e = entries[r];
    e.recno = r + 1;
    for (std::size_t w = 0; w < kWords; ++w) {
      std::uint64_t v = 0;
      for (std::size_t b = w * 8; b < w * 8 + 8; ++b) v = (v << 8) | (b < n ? k[same_length ? columns[b] : b] : 0u);
      e.word[w] = v;
    }
  }
  // Equal keys list in record order, the order the rows were added.
  const auto before = [&](const Entry& a, const Entry& b) {
    for (std::size_t w = 0; w < kWords; ++w)
      if (a.word[w] != b.word[w]) return a.word[w] < b.word[w];
    if (!words_decide) {
      const int c = stored_key(a.recno).compare(stored_key(b.recno));
      if (c != 0) return c < 0;
    }
    return a.recno < b.recno;
  };
  // An ID order is mostly the record order already (rows are added with
  // rising IDs): one pass finds that out, and then there is nothing to sort.
  if (!std::is_sorted(entries.begin(), entries.end(), before)) std::sort(entries.begin(), entries.end(), before);
  order_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) order_[i] = entries[i].recno;
}

void TagOrder::discard() {
  built_ = false;
  keys_ = {};
  spans_ = {};
  order_ = {};
}

void TagOrder::store_key(std::uint32_t recno, std::string_view key) {
  KeySpan& k = spans_[recno - 1];
  if (key.size() <= k.length) {
    std::copy(key.begin(), key.end(), keys_.begin() + static_cast<std::ptrdiff_t>(k.offset));
    k.length = key.size();
    return;
  }
  // A longer key goes at the end; once the block is mostly left-over keys it is
  // packed again, so a long session of edits does not let it grow without end.
  std::size_t live = 0;
  for (const KeySpan& s : spans_) live += s.length;
  if (keys_.size() > 4096 && keys_.size() > 2 * live) {
    std::string packed;
    packed.reserve(live + key.size());
    for (KeySpan& s : spans_) {
      const std::size_t at = packed.size();
      packed.append(keys_, s.offset, s.length);
      s.offset = at;
    }
    keys_ = std::move(packed);
  }
  k.offset = keys_.size();
  k.length = key.size();
  keys_ += key;
}

std::size_t TagOrder::insert_position(std::string_view key, std::uint32_t recno) const {
  auto it = std::lower_bound(order_.begin(), order_.end(), recno, [&](std::uint32_t r, std::uint32_t) {
    const int c = stored_key(r).compare(key);
    return c < 0 || (c == 0 && r < recno);
  });
  return static_cast<std::size_t>(it - order_.begin());
}

void TagOrder::add(std::uint32_t recno, const char* record) {
  if (!built_) return;
  const std::size_t at = keys_.size();
  key_.evaluate(record + 1, keys_);
  spans_.push_back({at, keys_.size() - at});
  std::size_t pos = insert_position(stored_key(recno), recno);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(pos), recno);
}

void TagOrder::update(std::uint32_t recno, const char* record) {
  if (!built_) return;
  scratch_.clear();
  key_.evaluate(record + 1, scratch_);
  if (scratch_ == stored_key(recno)) return;
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position_of(recno)));
  store_key(recno, scratch_);
  std::size_t pos = insert_position(scratch_, recno);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(pos), recno);
}

std::size_t TagOrder::position_of(std::uint32_t recno) const {
  ensure_built();
  return insert_position(stored_key(recno), recno);
}

std::size_t TagOrder::lower_bound(std::string_view key) const {
  ensure_built();
  auto it = std::lower_bound(order_.begin(), order_.end(), key,
                             [this](std::uint32_t r, std::string_view k) { return stored_key(r) < k; });
  return static_cast<std::size_t>(it - order_.begin());
}

// ---- Table ----

Table::Table(std::filesystem::path file, std::string alias, bool exclusive, const LockPolicy* locking, bool with_tags)
    : file_(std::move(file)), alias_(to_upper(alias)), locking_(locking) {
  fd_ = open_table_file(file_, label(), exclusive, true, read_only_);
  exclusive_users_ = exclusive ? 1 : 0;
  load();
  if (with_tags) read_tags();
}

Table::~Table() = default;

std::string Table::label() const { return alias_ + " (" + file_.string() + ")"; }

int Table::find_field(std::string_view name) const {
  for (std::size_t i = 0; i < header_.fields.size(); ++i)
    if (same_name(header_.fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

void Table::load() {
  // An appender writes its rows and then the count under a header lock; reading
  // under a shared lock on the header's start keeps us from seeing the count of
  // rows we did not read. An exclusive opener already holds the whole file.
  // The header comes first, then the counted rows, read into their buffer.
  const bool lock = !exclusive();
  if (lock) lock_with_retry(0, kHeaderPrefix, "the table header", LockKind::read);
  RangeUnlock unlock{fd_.get(), 0, kHeaderPrefix, lock};
  const std::string name = file_.string();
  std::vector<char> head;
  Header h = read_header(fd_.get(), name, head);
  const std::size_t bytes = std::size_t{h.record_count} * h.record_length;
  RowBuffer rows;
  if (bytes > 0) {
    rows.resize(bytes);
    read_exactly(fd_.get(), rows.data(), rows.size(), h.header_length, name);
  }
  if (!header_.fields.empty()) {
    // Filters and tag keys point at our field list, so it must stay the same object.
    bool same = h.fields.size() == header_.fields.size() && h.record_length == header_.record_length;
    for (std::size_t i = 0; same && i < h.fields.size(); ++i)
      same = h.fields[i].name == header_.fields[i].name && h.fields[i].type == header_.fields[i].type &&
             h.fields[i].length == header_.fields[i].length;
    if (!same) throw Error(label() + ": the table's structure changed while it was open");
    header_.record_count = h.record_count;
    header_.version = h.version;
  } else {
    header_ = std::move(h);
  }
  header_bytes_ = std::move(head);
  rows_ = std::move(rows);
}

void Table::read_tags() {
  std::filesystem::path folder = file_.parent_path();
  std::filesystem::path tag_file =
      find_ignoring_case(folder.empty() ? "." : folder, file_.stem().string() + ".tags");
  const bool defaults = tag_file.empty();
  std::vector<TagDef> defs = defaults ? default_tags(alias_) : read_tag_file(tag_file);
  tags_.clear();
  tags_.reserve(defs.size());
  for (const TagDef& def : defs) {
    Expression key;
    try {
      key = Expression::parse(def.expression, header_.fields);
    } catch (const Error& e) {
      // A built-in order only fits the known structure: a table that merely
      // shares the name (a copy, an older layout) opens in record order instead.
      // A tag file is the user's word and must be right.
      if (defaults) continue;
      throw Error(label() + ": tag " + def.name + ": " + e.what());
    }
    if (key.is_condition()) throw Error(label() + ": tag " + def.name + ": the key \"" + printable(def.expression) + "\" is a comparison");
    tags_.emplace_back(def.name, std::move(key), *this);
  }
}

void Table::detach(DataSet* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

void Table::add_exclusive_user() {
  if (exclusive_users_ == 0) {
    if (read_only_) throw Error(label() + ": the table file is read-only, so it cannot be opened exclusively");
    if (!try_lock(fd_.get(), LockKind::write, 0, 0))
      throw Error(label() + ": the table is in use by another program, so it cannot be opened exclusively");
  }
  ++exclusive_users_;
}

void Table::remove_exclusive_user() {
  if (exclusive_users_ == 0 || --exclusive_users_ > 0) return;
  // Narrow the whole-file lock to the shared open byte without ever letting go of it.
  try_lock(fd_.get(), LockKind::read, kOpenLockByte, 1);
  try_lock(fd_.get(), LockKind::unlock, 0, kOpenLockByte);
  try_lock(fd_.get(), LockKind::unlock, kOpenLockByte + 1, 0);
}

void Table::require_exclusive(const char* operation) const {
  if (!exclusive()) throw Error(label() + ": " + operation + " needs the table opened exclusively");
  require_writable();
}

void Table::require_writable() const {
  if (read_only_) throw Error(label() + ": the table file is read-only");
}

void Table::lock_with_retry(std::int64_t start, std::int64_t length, const std::string& what, LockKind kind) {
  lock_or_give_up(fd_.get(), locking_, start, length, label(), what, kind);
}

void Table::write_record(std::uint32_t recno, const char* bytes) {
  require_writable();
  if (recno == 0 || recno > header_.record_count) throw Error(label() + ": there is no record " + std::to_string(recno));
  const std::uint64_t offset = header_.header_length + std::uint64_t{recno - 1} * header_.record_length;
  // An exclusive opener already holds the whole file; locking and unlocking a
  // record range would punch a hole into that lock.
  const bool lock = !exclusive();
  if (lock) lock_with_retry(static_cast<std::int64_t>(offset), header_.record_length, "record " + std::to_string(recno));
  RangeUnlock unlock{fd_.get(), static_cast<std::int64_t>(offset), header_.record_length, lock};
  write_exactly(fd_.get(), bytes, header_.record_length, offset, file_.string());
  std::memcpy(row_bytes() + std::size_t{recno - 1} * header_.record_length, bytes, header_.record_length);
  changed_at_ = next_change_stamp();
  for (TagOrder& t : tags_) t.update(recno, record(recno));
}

void Table::write_changes(std::uint32_t recno, const char* original, const char* changed) {
  require_writable();
  if (recno == 0 || recno > header_.record_count) throw Error(label() + ": there is no record " + std::to_string(recno));
  const std::size_t length = header_.record_length;
  const std::uint64_t offset = header_.header_length + std::uint64_t{recno - 1} * length;
  const bool lock = !exclusive();
  if (lock) lock_with_retry(static_cast<std::int64_t>(offset), header_.record_length, "record " + std::to_string(recno));
  RangeUnlock unlock{fd_.get(), static_cast<std::int64_t>(offset), header_.record_length, lock};
  std::vector<char> disk(length);
  read_exactly(fd_.get(), disk.data(), length, offset, file_.string());
  std::vector<char> out(changed, changed + length);
  if (std::memcmp(disk.data(), original, length) != 0) {
    // The deletion flag is byte 0, then each field at its offset.
    auto merge = [&](std::size_t at, std::size_t n, const std::string& name) {
      const bool ours = std::memcmp(changed + at, original + at, n) != 0;
      const bool theirs = std::memcmp(disk.data() + at, original + at, n) != 0;
      if (!theirs) return;
      if (!ours) {
        std::memcpy(out.data() + at, disk.data() + at, n);
        return;
      }
      if (std::memcmp(disk.data() + at, changed + at, n) == 0) return;
      std::memcpy(row_bytes() + std::size_t{recno - 1} * length, disk.data(), length);
      changed_at_ = next_change_stamp();
      for (TagOrder& t : tags_) t.update(recno, record(recno));
      throw Error(label() + ": record " + std::to_string(recno) + " was changed by another user while it was edited (" +
                  name + "); its stored values are shown again, nothing was written");
    };
    merge(0, 1, "deleted");
    for (const Field& f : header_.fields) merge(1 + f.offset, f.length, f.name);
  }
  write_exactly(fd_.get(), out.data(), length, offset, file_.string());
  std::memcpy(row_bytes() + std::size_t{recno - 1} * length, out.data(), length);
  changed_at_ = next_change_stamp();
  for (TagOrder& t : tags_) t.update(recno, record(recno));
}

void Table::take_in_appended(std::uint32_t disk_count) {
  const std::uint64_t size = file_size(fd_.get(), file_.string());
  const std::uint64_t needed = header_.header_length + std::uint64_t{disk_count} * header_.record_length;
  if (needed > size)
    throw Error(label() + ": the header counts " + std::to_string(disk_count) + " records but the file is too short for them");
  const std::uint32_t old = header_.record_count;
  const std::size_t extra = std::size_t{disk_count - old} * header_.record_length;
  make_room(rows_, extra);
  const std::size_t had = rows_.size();
  rows_.resize(had + extra);
  try {
    read_exactly(fd_.get(), rows_.data() + had, extra, header_.header_length + std::uint64_t{old} * header_.record_length,
                 file_.string());
  } catch (...) {
    rows_.resize(had);  // the rows stay as many as the count says
    throw;
  }
  header_.record_count = disk_count;
  changed_at_ = next_change_stamp();
  for (std::uint32_t r = old + 1; r <= disk_count; ++r)
    for (TagOrder& t : tags_) t.add(r, record(r));
}

std::uint32_t Table::append_records(const char* bytes, std::uint32_t count) {
  require_writable();
  if (count == 0) return header_.record_count + 1;
  const bool lock = !exclusive();
  if (lock) lock_with_retry(0, header_.header_length, "the table header");
  RangeUnlock unlock{fd_.get(), 0, header_.header_length, lock};

  // Another program may have appended since we read the table: its rows come
  // first, and we learn their record numbers.
  char prefix[8];
  read_exactly(fd_.get(), prefix, sizeof prefix, 0, file_.string());
  std::uint32_t disk_count = 0;
  for (int i = 0; i < 4; ++i) disk_count |= std::uint32_t{static_cast<unsigned char>(prefix[4 + i])} << (8 * i);
  if (disk_count > header_.record_count) take_in_appended(disk_count);

  const std::uint32_t first = header_.record_count + 1;
  if (std::uint64_t{header_.record_count} + count > 0xFFFFFFFFu) throw Error(label() + ": the table cannot hold more records");
  const std::size_t size = std::size_t{count} * header_.record_length;
  std::vector<char> out(bytes, bytes + size);
  out.push_back(kEndOfFile);
  write_exactly(fd_.get(), out.data(), out.size(),
                header_.header_length + std::uint64_t{header_.record_count} * header_.record_length, file_.string());
  std::vector<char> head(header_bytes_.begin(), header_bytes_.begin() + 8);
  stamp_header(head.data(), header_.record_count + count);
  write_exactly(fd_.get(), head.data(), head.size(), 0, file_.string());

  std::memcpy(header_bytes_.data(), head.data(), head.size());
  make_room(rows_, size);
  rows_.insert(rows_.end(), bytes, bytes + size);
  header_.record_count += count;
  changed_at_ = next_change_stamp();
  for (std::uint32_t r = first; r <= header_.record_count; ++r)
    for (TagOrder& t : tags_) t.add(r, record(r));
  return first;
}

void Table::replace_with(const std::vector<char>& rows, std::uint32_t count) {
  std::vector<char> head = header_bytes_;
  stamp_header(head.data(), count);
  ReplacementFile out(file_);
  out.write(head.data(), head.size());
  out.write(rows.data(), rows.size());
  const char end = kEndOfFile;
  out.write(&end, 1);
  // The new file arrives write-locked as a whole, which is what an exclusive
  // opener holds; the old descriptor's locks go with the old file.
  fd_ = out.commit();
  header_bytes_ = std::move(head);
  rows_.assign(rows.begin(), rows.end());
  header_.record_count = count;
  changed_at_ = next_change_stamp();
  for (TagOrder& t : tags_) t.discard();
  renumbered();
}

void Table::pack() {
  require_exclusive("pack");
  std::vector<char> kept;
  kept.reserve(std::size_t{header_.record_count} * header_.record_length);
  std::uint32_t count = 0;
  for (std::uint32_t r = 1; r <= header_.record_count; ++r) {
    if (deleted(r)) continue;
    kept.insert(kept.end(), record(r), record(r) + header_.record_length);
    ++count;
  }
  replace_with(kept, count);
}

void Table::zap(std::uint32_t from, std::uint32_t to) {
  require_exclusive("zap");
  if (from < 1 || to < from || to > header_.record_count)
    throw Error(label() + ": cannot remove records " + std::to_string(from) + " to " + std::to_string(to) +
                " of a table with " + std::to_string(header_.record_count));
  const char* rows = row_bytes();
  const std::size_t length = header_.record_length;
  std::vector<char> kept(rows, rows + std::size_t{from - 1} * length);
  kept.insert(kept.end(), rows + std::size_t{to} * length, rows + std::size_t{header_.record_count} * length);
  replace_with(kept, header_.record_count - (to - from + 1));
}

void Table::copy_records(const std::filesystem::path& target, const std::vector<std::uint32_t>& recnos) const {
  std::error_code ec;
  if (std::filesystem::equivalent(target, file_, ec))
    throw Error(label() + ": cannot copy a table onto itself");
  // The file we replace must not be in anyone's hands: a rename would pull it
  // from under them. Holding its lock until the rename keeps newcomers out.
  UniqueFd old(::open(target.c_str(), O_RDWR | O_CLOEXEC));
  if (old && !try_lock(old.get(), LockKind::write, 0, 0))
    throw Error(target.string() + ": the table is in use, so the copy of " + alias_ + " cannot replace it");
  std::vector<char> head = header_bytes_;
  stamp_header(head.data(), static_cast<std::uint32_t>(recnos.size()));
  ReplacementFile out(target);
  out.write(head.data(), head.size());
  std::vector<char> rows;
  rows.reserve(recnos.size() * header_.record_length + 1);
  for (std::uint32_t r : recnos) rows.insert(rows.end(), record(r), record(r) + header_.record_length);
  rows.push_back(kEndOfFile);
  out.write(rows.data(), rows.size());
  out.commit();
}

void Table::reload() {
  load();
  changed_at_ = next_change_stamp();
  for (TagOrder& t : tags_) t.discard();
  renumbered();
}

void Table::renumbered() {
  auto views = views_;  // a view may close itself in response
  for (DataSet* v : views) v->table_renumbered();
}

// ---- RowStream ----

RowStream::RowStream(std::filesystem::path file, std::string alias, const LockPolicy* locking, std::size_t block_bytes)
    : file_(std::move(file)), alias_(to_upper(alias)) {
  bool read_only = true;
  fd_ = open_table_file(file_, label(), false, false, read_only);
  // The count is read under the header's lock, as a Table reads it; the rows
  // it counts are on disk by then, so the lock need not outlast the header.
  const std::string name = file_.string();
  lock_or_give_up(fd_.get(), locking, 0, kHeaderPrefix, label(), "the table header", LockKind::read);
  RangeUnlock unlock{fd_.get(), 0, kHeaderPrefix, true};
  std::vector<char> head;
  header_ = read_header(fd_.get(), name, head);
  block_rows_ = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(block_bytes / header_.record_length, 1, std::max<std::uint32_t>(header_.record_count, 1)));
  const std::size_t rows_bytes = std::size_t{block_rows_} * header_.record_length;
  block_ = std::make_unique_for_overwrite<char[]>(rows_bytes + kSlack);
  std::memset(block_.get() + rows_bytes, ' ', kSlack);
}

std::string RowStream::label() const { return alias_ + " (" + file_.string() + ")"; }

std::span<const char> RowStream::next() {
  const std::uint32_t rows = std::min(block_rows_, header_.record_count - done_);
  if (rows == 0) return {};
  const std::size_t bytes = std::size_t{rows} * header_.record_length;
  read_exactly(fd_.get(), block_.get(), bytes, header_.header_length + std::uint64_t{done_} * header_.record_length,
               file_.string());
  done_ += rows;
  return {block_.get(), bytes};
}

void create_table(const std::filesystem::path& file, std::vector<Field> fields, TableVersion version, bool replace) {
  check_fields(fields, file.string());
  for (Field& f : fields) f.name = to_upper(f.name);
  std::error_code ec;
  UniqueFd old;
  if (std::filesystem::exists(file, ec)) {
    if (!replace) throw Error(file.string() + ": the table already exists");
    old = UniqueFd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (old && !try_lock(old.get(), LockKind::write, 0, 0))
      throw Error(file.string() + ": the table is in use, so it cannot be replaced");
  }
  std::vector<char> bytes = encode_header(fields, static_cast<std::uint8_t>(version), 0);
  bytes.push_back(kEndOfFile);
  write_file_atomically(file, bytes);
}

}  // namespace orvexa::engine
