/*
 * Defines the column layouts of the chart and patient tables, creates the empty chart tables, and
 * fills them with an example chart. The tables must exist before the starter chart is written, and
 * both steps need the same edition, because it decides whether the noise columns are there. The
 * writer goes from species to region to size, deriving each technique row from a small plan and
 * the ladders.
 */
#include "chart/tables.h"

#include <cctype>
#include <cstdio>

#include "chart/ladders.h"
#include "chart/technique_rules.h"
#include "devices/registry.h"
#include "engine/data_set.h"
#include "engine/database.h"
#include "engine/table.h"

namespace orvexa::chart {

namespace {
engine::Field c(const char* name, int width) {
  engine::Field f;
  f.name = name;
  f.type = 'C';
  // The length is kept in eight bits, so a width above 255 would not survive the cast.
  f.length = static_cast<std::uint8_t>(width);
  return f;
}
}  // namespace

std::vector<engine::Field> species_fields() { return {c("SPECIES", 20), c("SP_ORDER", 2)}; }

std::vector<engine::Field> regions_fields() { return {c("SPECIES", 20), c("REGION", 20), c("RE_ORDER", 2)}; }

std::vector<engine::Field> tech_fields(Edition e) {
  std::vector<engine::Field> f = {
      c("SPECIES", 20), c("REGION", 20),   c("SIZE", 10),     c("KVP", 10),     c("MA", 10),
      c("MA_SET", 2),   c("TIME", 10),     c("TIME_SET", 2),  c("MAS", 10),     c("FOC_SPOT", 2),
      c("MULT", 6),     c("DIVIDE", 6),    c("USM_RAD", 10),  c("USM_MASK", 10), c("MED_RAD", 10),
      c("EQUAL", 3),    c("NORMAL", 3),    c("NORM_SAT", 6),  c("ISO", 5),      c("ISO_SET", 2),
      c("OUTL_RAD", 10), c("OUTL_THR", 10), c("OUTL_BORD", 10), c("DESPECK", 3), c("TE_ORDER", 2)};
  // The noise columns and UPDATED are absent in the records edition, so code that sets them must
  // check the edition first.
  if (e != Edition::records) {
    f.push_back(c("NOISE", 4));
    f.push_back(c("NOISE_SET", 1));
    f.push_back(c("UPDATED", 8));
  }
  return f;
}

std::vector<engine::Field> patient_fields() {
  return {c("PATIENTID", 6), c("P_LNAME", 20), c("P_FNAME", 20), c("P_MINIT", 1), c("ADD1", 30),
          c("CITY", 15),     c("STATE", 2),    c("ZIP", 10),     c("PHONE", 12)};
}

std::vector<engine::Field> animal_fields() {
  // c() makes character columns only, so the date column is built by hand. Its width of 8 is that
  // of a dBase date, stored as YYYYMMDD.
  engine::Field dob;
  dob.name = "DOB";
  dob.type = 'D';
  dob.length = 8;
  return {c("PATIENTID", 6), c("ANIMALID", 6), c("SPECIES", 20), c("BREED", 20), c("A_NAME", 20),
          c("SEX", 1),       c("NEUTERED", 1), dob,              c("DOCTOR", 25)};
}

void create_chart_tables(const std::filesystem::path& folder, Edition e) {
  engine::create_table(folder / "species.dbf", species_fields());
  engine::create_table(folder / "regions.dbf", regions_fields());
  engine::create_table(folder / "tech.dbf", tech_fields(e));
}

namespace {

// The leading zero makes text order equal numeric order in the order columns: "02" sorts before
// "10", where "2" would not. The columns are two wide, so this holds up to 99.
std::string two(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

struct RegionPlan {
  const char* name;
  int kvp_base;  // kVp at 0 cm; two kV more per centimetre
  int time_base;  // time ladder index at the smallest size
};

struct SpeciesPlan {
  const char* name;
  std::vector<int> sizes;  // cm; the middle one is the default
  std::vector<RegionPlan> regions;
};

}  // namespace

// Rows are appended without looking for existing ones, so the tables should be empty; a second run
// would add the whole chart again. Adding a species, region or size to the plan is enough to get
// its rows, as long as names fit the 20-character columns and the ISO index stays within its
// ladder.
void write_starter_chart(const std::filesystem::path& folder, Edition e, const std::string& gen_unit) {
  const std::vector<SpeciesPlan> plan = {
      {"Canine (example)", {8, 14, 20, 26},
       {{"Thorax", 48, 10}, {"Abdomen", 52, 13}, {"Pelvis", 54, 14}, {"Skull", 56, 14}, {"Extremity", 46, 11},
        {"Intra Oral", 40, 4}}},
      {"Feline (example)", {6, 9, 12},
       {{"Thorax", 46, 9}, {"Abdomen", 50, 12}, {"Skull", 52, 12}, {"Extremity", 44, 9}}},
      {"Avian (example)", {2, 4, 6}, {{"Whole Body", 44, 8}}},
  };
  engine::Database db(folder);
  engine::DataSet species(db, "SPECIES"), regions(db, "REGIONS"), tech(db, "TECH");
  species.open();
  regions.open();
  tech.open();
  const int ma_index = 13;  // 200 mA
  const auto ma = ladder::ma()[ma_index];
  for (size_t s = 0; s < plan.size(); ++s) {
    const SpeciesPlan& sp = plan[s];
    species.append();
    species.set_field("SPECIES", sp.name);
    species.set_field("SP_ORDER", two(static_cast<int>(s) + 1));
    species.post();
    for (size_t r = 0; r < sp.regions.size(); ++r) {
      const RegionPlan& rp = sp.regions[r];
      regions.append();
      regions.set_field("SPECIES", sp.name);
      regions.set_field("REGION", rp.name);
      regions.set_field("RE_ORDER", two(static_cast<int>(r) + 1));
      regions.post();
      for (size_t z = 0; z < sp.sizes.size(); ++z) {
        const int cm = sp.sizes[z];
        // Integer division picks the upper middle of an even count: of 8, 14, 20 and 26 cm the
        // default is 20, and of 6, 9 and 12 it is 9.
        const bool dflt = z == sp.sizes.size() / 2;
        // Each larger size moves one time step up. Canine thorax starts at index 10, so its four
        // sizes get 20, 25, 32 and 40 ms. The highest index in this plan is 17, so the clamp
        // matters only if the plan grows.
        const int t = ladder::clamp_index(rp.time_base + static_cast<int>(z), ladder::time().size());
        const auto& step = ladder::time()[static_cast<size_t>(t)];
        char mas[16];
        // Milliamperes times seconds, to one decimal: 200 mA for 32 ms gives "6.4".
        std::snprintf(mas, sizeof mas, "%.1f", ma.number * step.seconds);
        // Unlike the time index this one is not clamped. Four sizes reach index 6, ISO 800; the
        // 16-step ladder leaves room for 13 sizes.
        const int iso_index = 3 + static_cast<int>(z);  // ISO 400 upwards
        // Technique rows carry the names in capitals while the species and region tables keep them
        // as typed, so matching between the tables has to ignore case. The cast to unsigned char
        // is needed because toupper is undefined for negative values.
        std::string up_species = sp.name, up_region = rp.name;
        for (auto& ch : up_species) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (auto& ch : up_region) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // For canine thorax at 20 cm this gives size "*20", 48 + 2 * 20 = 88 kVp, time code 12
        // (32ms) and ISO 640. ISO_SET is then 5 + 4 = 9, as that column holds the ladder index
        // plus the offset.
        Row row = {{"SPECIES", up_species},
                   {"REGION", up_region},
                   {"SIZE", (dflt ? "*" : "") + std::to_string(cm)},
                   {"KVP", std::to_string(rp.kvp_base + 2 * cm)},
                   {"MA", ma.text},
                   {"MA_SET", std::to_string(ma_index)},
                   {"TIME", step.text},
                   {"TIME_SET", std::to_string(t)},
                   {"MAS", mas},
                   {"MULT", "1"},
                   {"DIVIDE", "1"},
                   {"USM_RAD", "20"},
                   {"USM_MASK", ".5"},
                   {"MED_RAD", ".5"},
                   {"EQUAL", "Off"},
                   {"NORMAL", "Off"},
                   {"NORM_SAT", "10"},
                   {"ISO", ladder::iso()[static_cast<size_t>(iso_index)].text},
                   {"ISO_SET", std::to_string(iso_index + ladder::kIsoCodeOffset)},
                   {"OUTL_RAD", ".9"},
                   {"OUTL_THR", "100"},
                   {"OUTL_BORD", "Bright"},
                   {"DESPECK", "Off"},
                   {"TE_ORDER", two(static_cast<int>(z) + 1)}};
        // Set only where tech_fields() created these columns.
        if (e != Edition::records) {
          row["NOISE"] = "Off";
          row["NOISE_SET"] = "0";
        }
        if (gen_unit == devices::kPortableUnit) {
          // The portable unit takes kVp and an mAs step; mA and time are not its own.
          row["MA"] = row["TIME"] = row["TIME_SET"] = "";
        }
        // The rules run after the portable unit's fields are blanked and before the row is
        // appended. For other generators they are skipped and the row is stored as computed above.
        if (gen_unit == devices::kGxrUnit || gen_unit == devices::kPortableUnit) {
          GateContext ctx;
          ctx.gen_unit = gen_unit;
          ctx.mas_mode = gen_unit == devices::kPortableUnit;
          ctx.edition = e;
          ctx.mas_at_edit = row["MAS"];  // the steps are given: no mAs search
          tech_before_post(row, ctx);
        }
        tech.append();
        for (const auto& [field, value] : row) tech.set_field(field, value);
        tech.post();
      }
    }
  }
}

}  // namespace orvexa::chart
