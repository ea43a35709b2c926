// The engine on a technique table of 100,000 rows: opening with its tags built,
// the station's filter on one species and region, a seek, a pack, and a full
// scan of every field of every row (what bench/run_engine sets beside dbfdump).
//
// The table is generated once into $ORVEXA_BENCH_DIR (default: a folder under
// the temporary directory) as tech.dbf, and left there for the dbfdump timing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data_set.h"
#include "engine/dbf_format.h"

namespace {

namespace fs = std::filesystem;
using namespace orvexa::engine;

// The counts multiply to the row total; kSpecies also sizes the name list below, which needs
// exactly that many names.
constexpr int kSpecies = 10, kRegions = 20, kSizes = 500;  // 100,000 rows

const char* const kSpeciesNames[kSpecies] = {"DOG", "CAT", "HORSE", "COW", "GOAT", "SHEEP", "PIG", "RABBIT", "BIRD", "EMU"};

std::vector<Field> tech_fields() {
  // The order matters: write_table fills the columns by position from its own list of 28 values,
  // so a column added or moved here must change there too.
  const std::pair<const char*, int> layout[] = {
      {"SPECIES", 20}, {"REGION", 20},   {"SIZE", 10},     {"KVP", 10},      {"MA", 10},       {"MA_SET", 2},
      {"TIME", 10},    {"TIME_SET", 2},  {"MAS", 10},      {"FOC_SPOT", 2},  {"MULT", 6},      {"DIVIDE", 6},
      {"USM_RAD", 10}, {"USM_MASK", 10}, {"MED_RAD", 10},  {"EQUAL", 3},     {"NORMAL", 3},    {"NORM_SAT", 6},
      {"ISO", 5},      {"ISO_SET", 2},   {"OUTL_RAD", 10}, {"OUTL_THR", 10}, {"OUTL_BORD", 10}, {"DESPECK", 3},
      {"TE_ORDER", 2}, {"NOISE", 4},     {"NOISE_SET", 1}, {"UPDATED", 8}};
  std::vector<Field> fields;
  for (const auto& [name, width] : layout) fields.push_back({name, 'C', static_cast<std::uint8_t>(width), 0, 0});
  return fields;
}

std::string region_name(int r) { return r == 0 ? "CHEST" : "REGION " + std::to_string(r); }

// The environment is read on the first call only; an empty variable counts as unset. A folder that
// cannot be created throws.
const fs::path& folder() {
  static const fs::path dir = [] {
    const char* env = std::getenv("ORVEXA_BENCH_DIR");
    fs::path p = env && *env ? fs::path(env) : fs::temp_directory_path() / "orvexa-engine-bench";
    fs::create_directories(p);
    return p;
  }();
  return dir;
}

// Rows in a shuffled order (sizes interleaved across species), so the tag order
// is real work and not the record order again. `deleted_every` marks rows deleted.
void write_table(const fs::path& file, int deleted_every) {
  std::vector<Field> fields = tech_fields();
  const std::uint32_t count = kSpecies * kRegions * kSizes;
  // This comes before any use of the field offsets, which tech_fields leaves at zero and the row
  // loop below reads.
  std::vector<char> bytes = encode_header(fields, 0x30, count);
  const std::size_t header = bytes.size();
  // Starts at 1 for the deletion flag ahead of the fields; the widths add up to 205, so a record
  // takes 206 bytes.
  std::size_t record_length = 1;
  for (const Field& f : fields) record_length += f.length;
  // Spaces serve twice: as the flag of a live row, and as the padding after values shorter than
  // their column.
  bytes.resize(header + record_length * count, ' ');
  std::uint32_t row = 0;
  for (int size = 0; size < kSizes; ++size)
    for (int s = 0; s < kSpecies; ++s)
      for (int r = 0; r < kRegions; ++r, ++row) {
        char* rec = bytes.data() + header + record_length * row;
        // Zero marks nothing and is tested first, as it cannot be a divisor. With 10, rows 0, 10,
        // 20 and so on are marked, 10,000 in all; as regions repeat every 20 rows, these are
        // always regions 0 and 10.
        if (deleted_every && row % deleted_every == 0) rec[0] = '*';
        const std::string values[] = {kSpeciesNames[s], region_name(r), std::to_string(size), std::to_string(50 + size % 60),
                                      std::to_string(100 + 10 * (size % 30)), "03", "100ms", "05", "10", "L", "1", "1",
                                      "2", "3", "1", "On", "Off", "0.5", "400", "06", "2", "30", "Bright", "On",
                                      std::to_string(size % 100), "Low", "1", "01/02/24"};
        for (std::size_t i = 0; i < fields.size(); ++i) {
          // Cut to the column width, so a long value cannot run into the next field.
          std::string v = values[i].substr(0, fields[i].length);
          // Size 107 gives "7" and is stored as "07".
          if (fields[i].name == "TE_ORDER" && v.size() == 1) v = "0" + v;
          std::memcpy(rec + 1 + fields[i].offset, v.data(), v.size());
        }
      }
  bytes.push_back(0x1A);
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ensure_tables() {
  // The static runs the writing once per process, replacing tables left by an earlier run; later
  // calls cost next to nothing.
  static bool done = [] {
    write_table(folder() / "tech.dbf", 0);
    write_table(folder() / "packsrc.dbf", 10);
    return true;
  }();
  (void)done;
}

// `s` must not be longer than `n`: the unsigned subtraction would wrap to a huge length.
std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

void BM_OpenWithTags(benchmark::State& state) {
  ensure_tables();
  for (auto _ : state) {
    Database db(folder());
    DataSet tech(db, "TECH");
    tech.open();
    benchmark::DoNotOptimize(tech.recno());
  }
}
BENCHMARK(BM_OpenWithTags)->Unit(benchmark::kMillisecond);

void BM_FilterScanOneSpeciesAndRegion(benchmark::State& state) {
  ensure_tables();
  Database db(folder());
  DataSet tech(db, "TECH");
  tech.open();
  // Both parts are padded to their column width, because the filter compares the joined columns.
  // One row per size matches, 500 in all.
  const std::string key = pad("DOG", 20) + pad("CHEST", 20);
  std::size_t rows = 0;
  for (auto _ : state) {
    tech.set_filtered(false);
    tech.set_filter("upper( species + region ) = '" + key + "'");
    tech.set_filtered(true);
    rows = 0;
    for (tech.first(); !tech.eof(); tech.next()) {
      benchmark::DoNotOptimize(tech.field("KVP"));
      ++rows;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FilterScanOneSpeciesAndRegion)->Unit(benchmark::kMillisecond);

void BM_Seek(benchmark::State& state) {
  ensure_tables();
  Database db(folder());
  DataSet tech(db, "TECH");
  tech.open();
  int i = 0;
  for (auto _ : state) {
    // The species is padded so that the region starts at its own column. Both indexes come from
    // `i`, so 20 different keys take turns: 13 gives COW with REGION 13.
    const std::string key = pad(kSpeciesNames[i % kSpecies], 20) + region_name(i % kRegions);
    benchmark::DoNotOptimize(tech.seek(key));
    ++i;
  }
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMicrosecond);

void BM_PackTenthDeleted(benchmark::State& state) {
  ensure_tables();
  for (auto _ : state) {
    state.PauseTiming();
    // Packing changes the file, so each round needs a fresh copy; otherwise later rounds would
    // find no deleted rows.
    fs::copy_file(folder() / "packsrc.dbf", folder() / "packed.dbf", fs::copy_options::overwrite_existing);
    {
      Database db(folder());
      DataSet packed(db, "PACKED");
      packed.exclusive = true;
      packed.open();
      state.ResumeTiming();
      packed.pack();
      // Stopped inside the block, so that closing the table is not counted.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PackTenthDeleted)->Unit(benchmark::kMillisecond);

// Open in record order and read every field of every row: dbfdump's work, less its printing.
void BM_FullScan(benchmark::State& state) {
  ensure_tables();
  for (auto _ : state) {
    Database db(folder());
    DataSet tech(db, "TECH");
    tech.open_first_tag = false;
    tech.open();
    const std::size_t n = tech.fields().size();
    for (tech.first(); !tech.eof(); tech.next())
      for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(tech.field(i));
  }
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond);

}  // namespace
