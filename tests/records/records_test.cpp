// The records edition's owner and animal pages over real owner and animal
// tables on a temporary root: IDs, finds, deletes with their cascade and
// questions, the restore of the last owner and animal, and the study header.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "chart/chart_tables.h"
#include "chart/tables.h"
#include "engine/data_set.h"
#include "engine/table.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "platform/themes.h"
#include "process/study.h"
#include "records/records.h"
#include "records/station_pick.h"
#include "support.h"

namespace orvexa::records {
namespace {

// Works the owner and animal pages by calling their click, find and edit methods, then checks the
// captions, the dialog transcript, the stored rows and the header file. In most of the fixture
// tests fill() writes rows first, and start() then builds a Records over the fixture's tables,
// settings and session and hands back a reference to it. The region, kVp and mAs reach Records
// through callbacks, so a test can change them after start() and have the next header pick them
// up. The plain tests check the helpers for IDs, header lines, labels, colours and dates without
// any tables, and the worklist tests feed whole steps through pick_worklist().
struct Owner {
  std::string id, last, first;
};
// The first member holds the ID of the animal's owner and goes into the animal table's PATIENTID,
// which is what ties the two tables together. Nothing here checks that such an owner exists.
struct Animal {
  std::string owner, id, name, species;
};

// The order of the members matters. The root comes first because the processes, services and
// tables are built from it, and rec comes last so that it is destroyed before the tables, services
// and session it was handed.
class RecordsFixture : public ::testing::Test {
 public:
  test::TempRoot root;
  PosixProcesses processes{root.paths()};
  VirtualClock clock;
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  Silence sound;
  Services services{root.files(), processes, clock, dialogs, desktop, themes, sound};
  // Waits the tables ask for go to the fixture's clock, the same one the services hold, instead of
  // a sleep made here.
  chart::ChartTables tables{root.files(), Edition::records, [this](int ms) { clock.sleep(ms); }};
  StationSettings settings;
  Session state;
  // Read through the callbacks given in start(), so a later assignment is seen without a new
  // attach. The blanks around the mAs are there on purpose: the header must show "mas|2.5".
  std::string region = "Thorax", kvp = "70", mas = " 2.5 ";
  std::unique_ptr<Records> rec;

  // Lays out what start() relies on: the installation folder with two empty tables, and the header
  // folder. A test that needs rows or a labels file adds them after this and before start().
  void SetUp() override {
    root.put("C:\\vaziriz\\orvex.exe", "");
    root.files().make_folder("c:\\orvd\\header");
    const auto inst = root.paths().host("c:\\vaziriz");
    engine::create_table(inst / "patient.dbf", chart::patient_fields());
    engine::create_table(inst / "animal.dbf", chart::animal_fields());
    state.inst_dir = "c:\\vaziriz";
    // This text comes back word for word in the clinic line of the header test.
    settings.clinic_name = "Not entered";
  }

  // Writes through a database and data sets of its own, which end with this function, so the
  // fixture's tables are first opened later by start(). Rows are stored in the order given, which
  // lets a test file them out of ID or name order. Fields not set here stay empty.
  void fill(const std::vector<Owner>& owners, const std::vector<Animal>& animals) {
    engine::Database db(root.paths().host("c:\\vaziriz"));
    engine::DataSet p(db, "PATIENT"), a(db, "ANIMAL");
    p.open();
    a.open();
    for (const Owner& o : owners) {
      p.append();
      p.set_field("PATIENTID", o.id);
      p.set_field("P_LNAME", o.last);
      p.set_field("P_FNAME", o.first);
      p.post();
    }
    for (const Animal& x : animals) {
      a.append();
      a.set_field("PATIENTID", x.owner);
      a.set_field("ANIMALID", x.id);
      a.set_field("A_NAME", x.name);
      a.set_field("SPECIES", x.species);
      a.post();
    }
  }

  // The arguments are the remembered owner and animal of the last session; the default single
  // blank stands for none. The steps run in the order the window needs them: attach, create,
  // captions, open, restore. The reference returned dies with the next call, which replaces rec.
  Records& start(const std::string& owner = " ", const std::string& animal = " ") {
    state.cur_owner_id = owner;
    state.cur_animal_id = animal;
    // Without this the new Records would be built while the old one still exists, since
    // make_unique runs before the assignment lets go of the old object. Both would then share the
    // same tables.
    rec.reset();
    rec = std::make_unique<Records>(tables, services);
    rec->attach(settings, state, {[this] { return region; }, [this] { return kvp; }, [this] { return mas; }, {}, {}, {}, {}});
    // The value is noon UTC, so the local date stays 8 July in time zones less than twelve hours
    // away, and the header's "7/8/2026" does not depend on where the test runs.
    rec->wall_clock = [] { return std::int64_t{1783512000}; };  // 8 Jul 2026, mid-day
    rec->FormCreate();
    rec->field_captions();
    rec->records_open();
    rec->records_restore();
    return *rec;
  }

  // Reads the whole table in the data set's present order. It leaves the filter switched off and
  // the cursor past the last row, so a test that goes on working with the filtered list has to
  // switch the filter back on.
  std::vector<std::string> ids(engine::DataSet& d, const char* field) {
    std::vector<std::string> out;
    d.set_filtered(false);
    for (d.first(); !d.eof(); d.next()) out.push_back(d.field(field));
    return out;
  }
};

// The result is the last ID plus one, padded to six digits. Text that is no number counts as zero,
// so "abc" gives "000001". After "999999" there is no result at all, because a seventh digit would
// not fit the form.
TEST(RecordIds, NextIdIsZeroPaddedAndEndsAt999999) {
  const struct {
    const char* last;
    std::optional<std::string> next;
  } cases[] = {{"", "000001"}, {"000123", "000124"}, {"000009", "000010"}, {"abc", "000001"},
               {"999998", "999999"}, {"999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(next_id(c.last), c.next) << c.last;
}

// Adding puts the page into editing with the ID already filled in, and cancelling must take that
// row back. The second add therefore gets 000001 again, not 000002.
TEST_F(RecordsFixture, FirstOwnerOfAnEmptyTableIs000001AndCancelLeavesNoRow) {
  Records& r = start();
  EXPECT_EQ(r.la_cowner.caption, "Current Owner: , ");
  r.bup_addownerClick();
  EXPECT_EQ(r.pc_owner.active_page, edit_page);
  EXPECT_EQ(r.owner_field("PATIENTID"), "000001");
  r.bup_patcancelClick();
  EXPECT_EQ(r.pc_owner.active_page, find_page);
  EXPECT_TRUE(ids(tables.patient, "PATIENTID").empty());

  r.bup_addownerClick();
  ASSERT_TRUE(r.set_owner_field("P_LNAME", "Smith"));
  r.bup_patsaveClick();
  EXPECT_EQ(ids(tables.patient, "PATIENTID"), std::vector<std::string>{"000001"});
  // The joined name is kept along with its parts. With no first name it still has the separator,
  // hence the trailing comma and blank.
  EXPECT_EQ(tables.patient.field("p_name"), "Smith, ");
}

TEST_F(RecordsFixture, NextOwnerFollowsTheHighestIdWhateverTheOrder) {
  // In name order the last row is Zeta with 000007, so counting on from the last row shown would
  // give 000008. The right answer, 000124, comes from Adams, who stands first.
  fill({{"000123", "Adams", "Ann"}, {"000007", "Zeta", "Zed"}}, {});
  Records& r = start();
  ASSERT_TRUE(r.rb_sortname.checked);
  r.bup_addownerClick();
  EXPECT_EQ(r.owner_field("PATIENTID"), "000124");
  EXPECT_EQ(tables.patient.tag_name(), "pa_name");  // the order is given back
  // Leaving the edit page drops the new owner again.
  r.select_owner_page(find_page);
  EXPECT_EQ(ids(tables.patient, "PATIENTID").size(), 2u);
}

TEST_F(RecordsFixture, AnimalIdsNeverRepeatAcrossOwners) {
  // The highest animal ID belongs to the other owner. Counting only Baker's animals would give
  // 000004; counting the whole table gives 000008.
  fill({{"000001", "Adams", "Ann"}, {"000002", "Baker", "Bob"}},
       {{"000001", "000007", "Rex", "Dog"}, {"000002", "000003", "Tom", "Cat"}});
  Records& r = start("000002", "000003");
  r.bu_addanimalClick();
  EXPECT_EQ(r.pc_animal.active_page, edit_page);
  EXPECT_EQ(r.animal_field("ANIMALID"), "000008");
  EXPECT_EQ(r.animal_field("PATIENTID"), "000002");
  ASSERT_TRUE(r.set_animal_field("A_NAME", "Kit"));
  r.bup_an_saveClick();
  EXPECT_EQ(r.animal_rows().rows.size(), 2u);  // the list shows Bob's two

  // A duplicate or malformed ID is refused and not posted.
  r.bu_addanimalClick();
  // 000007 is Rex, who is not in the list shown, so the check has to look beyond the current
  // owner. After the refusal the edit stays open with what was typed, and only the cancel drops
  // it, leaving the two filled rows and Kit.
  ASSERT_TRUE(r.set_animal_field("ANIMALID", "000007"));
  r.bup_an_saveClick();
  EXPECT_EQ(dialogs.transcript.back(), "Orvexa Image Processing: The Animal ID 000007 belongs to another Animal.");
  EXPECT_TRUE(r.animal_editing());
  r.bup_an_cancelClick();
  EXPECT_EQ(ids(tables.animal, "ANIMALID").size(), 3u);
}

TEST_F(RecordsFixture, DeletingAnOwnerDeletesAllItsAnimalsWhateverTheListShows) {
  // The other owner's animal lies between those of the owner to be deleted, and two of the latter
  // follow each other. A cascade that stops at the first stranger, or skips a row after each
  // delete, would leave Max or Sam behind.
  fill({{"000001", "Smith", "John"}, {"000002", "Baker", "Bob"}},
       {{"000001", "000001", "Rex", "Dog"}, {"000002", "000002", "Tom", "Cat"}, {"000001", "000003", "Max", "Dog"},
        {"000001", "000004", "Sam", "Dog"}});
  Records& r = start("000002", "000002");  // the animal list shows Bob's
  // The find searches the field the list is sorted by, so the sort has to be by ID before an ID is
  // typed.
  r.rb_sortidClick();
  r.ed_findChange("000001");
  ASSERT_EQ(r.owner_field("PATIENTID"), "000001");

  dialogs.answers = {MsgResult::no};
  r.bup_owndelClick();
  EXPECT_EQ(ids(tables.animal, "ANIMALID").size(), 4u);
  // ids() has just switched the filter off. It is put back so that the delete starts from a
  // filtered animal list, the case this test is about.
  tables.animal.set_filtered(true);

  dialogs.answers = {MsgResult::yes};
  r.bup_owndelClick();
  // Three entries: the question answered with no, the same question answered with yes, and the
  // closing message. The refused delete adds no message of its own.
  ASSERT_EQ(dialogs.transcript.size(), 3u);
  EXPECT_EQ(dialogs.transcript[0], "Confirm: Delete Owner 000001 : Smith, John ? ");
  EXPECT_EQ(dialogs.transcript[2], "Orvexa Image Processing: Owner Deleted.");
  EXPECT_EQ(ids(tables.animal, "ANIMALID"), std::vector<std::string>{"000002"});
  EXPECT_EQ(ids(tables.patient, "PATIENTID"), std::vector<std::string>{"000002"});
}

TEST_F(RecordsFixture, DeletingAnAnimalAsksWithTheLabels) {
  // Each label replaces one word of the dialogs: "Client" for the owner and "Patient" for the
  // animal. The file must be there before start(), which sets the labels up.
  root.put("c:\\vaziriz\\OrvexLabels.ini", "[MASTER]\r\nClient\r\nSurname\r\nGiven Name\r\n[SUB]\r\nPatient\r\n");
  fill({{"000001", "Smith", "John"}}, {{"000001", "000001", "Rex", "Dog"}});
  Records& r = start("000001", "000001");
  dialogs.answers = {MsgResult::yes};
  r.bup_del_anClick();
  ASSERT_EQ(dialogs.transcript.size(), 2u);
  EXPECT_EQ(dialogs.transcript[0], "Confirm: Delete Patient Rex : Dog from Client Smith, John ? ");
  EXPECT_EQ(dialogs.transcript[1], "Orvexa Image Processing: Patient Deleted.");
  EXPECT_TRUE(r.animal_rows().rows.empty());
}

// In name order, ignoring case, the rows are Adams, smith, Smyth. "sm" stops at the first that
// begins with it, and "zz" matches nothing, so the current row stays on smith.
TEST_F(RecordsFixture, FindMovesToTheFirstMatchOrStays) {
  fill({{"000001", "Adams", "Ann"}, {"000002", "smith", "Sue"}, {"000003", "Smyth", "Al"}}, {});
  Records& r = start("000001");
  r.ed_findChange("sm");
  EXPECT_EQ(r.owner_field("P_LNAME"), "smith");
  r.ed_findChange("zz");
  EXPECT_EQ(r.owner_field("P_LNAME"), "smith");
  r.rb_sortidClick();
  EXPECT_EQ(r.la_find.caption, "Find Owner ID:");
  r.ed_findChange("000003");
  EXPECT_EQ(r.owner_field("P_LNAME"), "Smyth");
  const auto rows = r.owner_rows();
  ASSERT_EQ(rows.rows.size(), 3u);
  // Rows count from zero, so 2 is the third owner in ID order.
  EXPECT_EQ(rows.current, 2);
  EXPECT_EQ(r.owner_field("P_LNAME"), "Smyth");  // reading the grid moved nothing
}

// A quote inside the ID is doubled, which keeps it part of the filter's text value. The owner ID
// "0" is in the table because a value that ended at the quote would name that owner and bring in
// Max.
TEST_F(RecordsFixture, AQuoteInAnOwnerIdCannotWidenTheAnimalFilter) {
  EXPECT_EQ(owner_filter("00'1"), "patientid = '00''1'");
  fill({{"0' OR", "Odd", "Id"}, {"000002", "Baker", "Bob"}},
       {{"0' OR", "000001", "Rex", "Dog"}, {"000002", "000002", "Tom", "Cat"}, {"0", "000003", "Max", "Dog"}});
  Records& r = start("0' OR", "000001");
  const auto rows = r.animal_rows();
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][1], "Rex");
}

TEST_F(RecordsFixture, RestoreTakesTheRememberedOwnerAndAnimalOrTheFirst) {
  fill({{"000001", "Adams", "Ann"}, {"000002", "Baker", "Bob"}},
       {{"000001", "000001", "Rex", "Dog"}, {"000002", "000002", "Tom", "Cat"}, {"000002", "000005", "Kit", "Cat"}});
  {
    Records& r = start("000002", "000005");
    EXPECT_EQ(r.la_cowner.caption, "Current Owner: Baker, Bob");
    EXPECT_EQ(r.la_cname.caption, "Animal Name: Kit");
    EXPECT_EQ(r.la_cspecies.caption, "Species: Cat");
    EXPECT_EQ(r.la_acowner.caption, r.la_cowner.caption);
    ASSERT_EQ(r.animal_rows().rows.size(), 2u);
    // Row 0 is Tom, 000002. Closing writes the selection back into the session, which is how the
    // next start would find it.
    r.select_animal_row(0);
    r.records_close();
    EXPECT_EQ(state.cur_animal_id, "000002");
  }
  // The tables belong to the fixture and outlive the Records above, so they are closed here before
  // the second start() opens them again.
  tables.patient.close();
  tables.animal.close();
  // With the owner gone, the first owner in name order is taken. The remembered animal 000005
  // exists but belongs to Baker, so it is not used with Adams; Adams's first animal, 000001, is.
  Records& r = start("000009", "000005");  // an owner that is gone
  EXPECT_EQ(state.cur_owner_id, "000001");  // the first in name order
  EXPECT_EQ(state.cur_animal_id, "000001");
  EXPECT_EQ(r.la_cname.caption, "Animal Name: Rex");
}

TEST_F(RecordsFixture, TheHeaderIsWrittenAtStartAndOnEachPick) {
  fill({{"000001", "Smith", "John"}}, {{"000001", "000004", "Rex", "Dog"}});
  Records& r = start("000001", "000004");
  const auto header = [&] { return root.files().read(kHeaderFile).value_or("none"); };
  // The whole file is compared, so the order of the lines counts as well. An empty birth date is
  // written as eight blanks, the region is in capitals while the description keeps it as shown,
  // and an empty neutered field reads UNALTERED.
  EXPECT_EQ(header(),
            "patname|Smith^John\r\npatid|000001\r\nanimalid|000004\r\npatdob|        \r\nstudydt|7/8/2026\r\n"
            "species|Dog\r\nbreed|\r\nregion|THORAX\r\nstudydesc|Dog:Rex:Thorax\r\nkvp|70\r\nmas|2.5\r\n"
            "doctor|\r\nclinic|Not entered\r\npixelspacing|0.06172\\0.06172\r\nmodality|DX\r\n"
            "neutered|UNALTERED\r\nsex|\r\n");
  region = "Skull";
  r.region_selected();
  EXPECT_NE(header().find("region|SKULL\r\n"), std::string::npos);

  // No header folder: the platform's error is shown and nothing is left.
  std::filesystem::remove_all(root.paths().host("c:\\orvd\\header"));
  dialogs.transcript.clear();
  EXPECT_FALSE(r.writehead());
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("dcmhead.txt"), std::string::npos) << dialogs.transcript[0];
}

// "Acquire Images" hands the animal's species to the station window before
// the acquisition page writes the header, so the header names the region
// the species change leaves; without an animal nothing is handed.
TEST_F(RecordsFixture, AcquireImagesHandsTheAnimalsSpeciesOnBeforeTheHeader) {
  fill({{"000001", "Smith", "John"}, {"000002", "Lee", "Ann"}}, {{"000001", "000004", "Rex", "Dog (mixed)"}});
  Records& r = start("000001", "000004");
  std::vector<std::string> handed;
  r.acquire_species = [&](const std::string& species) {
    handed.push_back(species);
    // The region changes inside the callback. The header can name ABDOMEN only if it is written
    // after the callback returns; written earlier it would still say THORAX.
    region = "Abdomen";  // the station's region after its species changed
  };
  r.select_main_page(tab_sub);
  r.bu_aqim_anClick();
  EXPECT_EQ(handed, std::vector<std::string>{"Dog (mixed)"});
  EXPECT_EQ(r.pc_main.active_page, TabSheet3);
  EXPECT_NE(root.files().read(kHeaderFile).value_or("").find("region|ABDOMEN\r\n"), std::string::npos);

  // An owner without animals: nothing to hand on.
  r.select_main_page(tab_main);
  r.ed_findChange("Lee");
  ASSERT_EQ(r.owner_field("P_LNAME"), "Lee");
  r.select_main_page(tab_sub);
  r.bu_aqim_anClick();
  // The count stays at one from the first acquisition: Lee has no animal, so the callback is not
  // called, not even with an empty species.
  EXPECT_EQ(handed.size(), 1u);
}

TEST(StudyHeader, LinesForTheCases) {
  StudyFacts f;
  f.last_name = "Smith";
  f.first_name = "John";
  f.species = "Dog";
  f.animal_name = "Rex";
  f.region = "Thorax";
  f.dob = "20190302";
  f.study_date = "12/15/2026";
  const struct {
    const char* what;
    std::function<void(StudyFacts&)> change;
    // Counts from zero into the header's 17 lines, so 8 is the description and 16 the sex. A line
    // added in the middle of the header shifts the numbers after it.
    int line;
    std::string expected;
  } cases[] = {
      {"owner name", [](StudyFacts&) {}, 0, "patname|Smith^John"},
      {"date of birth", [](StudyFacts&) {}, 3, "patdob|20190302"},
      {"no date of birth", [](StudyFacts& x) { x.dob.clear(); }, 3, "patdob|        "},
      {"region in capitals", [](StudyFacts&) {}, 7, "region|THORAX"},
      {"description as shown", [](StudyFacts&) {}, 8, "studydesc|Dog:Rex:Thorax"},
      {"mAs trimmed", [](StudyFacts& x) { x.mas = "  12.5 "; }, 10, "mas|12.5"},
      {"clinic", [](StudyFacts& x) { x.clinic = "Elm Vets"; }, 12, "clinic|Elm Vets"},
      {"no clinic", [](StudyFacts&) {}, 12, "clinic|Not entered"},
      {"spacing", [](StudyFacts&) {}, 13, "pixelspacing|0.06172\\0.06172"},
      {"CR scanner", [](StudyFacts& x) { x.cr_present = true; }, 14, "modality|CR"},
      {"no CR scanner", [](StudyFacts&) {}, 14, "modality|DX"},
      {"neutered Y", [](StudyFacts& x) { x.neutered = "Y"; }, 15, "neutered|ALTERED"},
      {"neutered N", [](StudyFacts& x) { x.neutered = "N"; }, 15, "neutered|UNALTERED"},
      {"neutered empty", [](StudyFacts&) {}, 15, "neutered|UNALTERED"},
      {"sex", [](StudyFacts& x) { x.sex = "F"; }, 16, "sex|F"},
      {"a bar in a name", [](StudyFacts& x) { x.last_name = "A|B"; }, 0, "patname|A/B^John"},
      {"a line break in a name", [](StudyFacts& x) { x.animal_name = "Re\r\nx"; }, 8, "studydesc|Dog:Re  x:Thorax"},
  };
  for (const auto& c : cases) {
    // Each case changes a copy, so that one case's values do not carry over into the next.
    StudyFacts x = f;
    c.change(x);
    const auto lines = header_lines(x);
    ASSERT_EQ(lines.size(), 17u) << c.what;
    EXPECT_EQ(lines[static_cast<std::size_t>(c.line)], c.expected) << c.what;
    const std::string text = header_text(x);
    // With 17 lines there must be 17 line feeds and 17 bars, one of each to a line. That shows a
    // value can neither add a line nor split one: "A|B" becomes "A/B", and the line break in
    // "Re\r\nx" becomes two blanks, one for each character.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17) << c.what;
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 17) << c.what;
  }
}

TEST(StudyHeader, ShortDateHasNoLeadingZeros) {
  std::tm d{};
  // std::tm counts years from 1900 and months from zero, so 126 and 0 mean January 2026.
  d.tm_year = 126;
  d.tm_mon = 0;
  d.tm_mday = 5;
  EXPECT_EQ(short_date(d), "1/5/2026");
}

// Labels go by position: three lines after [MASTER] and five after [SUB]. A line that is empty or
// holds unusable bytes still takes its place and leaves that label at its default. In the binary
// case two such lines use up the animal and the name, so "Ok" lands on the species. That case
// gives its length because a zero byte would otherwise end the string early. Labels left out of an
// expected entry are the defaults.
TEST(Labels, FileCases) {
  const struct {
    const char* what;
    std::string content;
    RecordLabels expected;
  } cases[] = {
      {"empty file", "", {}},
      {"master", "[MASTER]\r\nClient\r\nSurname\r\nGiven Name\r\n",
       {"Client", "Surname", "Given Name", "Animal", "Name", "Species", "Breed", "Doctor"}},
      {"both, lower-case key, trailing blanks, LF ends",
       "junk\n[sub]  \nPatient  \nCall Name\nKind\nLine\nVet\n",
       {"Owner", "Last Name", "First Name", "Patient", "Call Name", "Kind", "Line", "Vet"}},
      {"section at the end of the file", "[MASTER]\r\nClient", {"Client", "Last Name", "First Name"}},
      {"empty and control lines keep defaults", std::string("[MASTER]\r\n\r\nSur\x01name\r\nGiven\r\n"),
       {"Owner", "Last Name", "Given"}},
      {"binary", std::string("[SUB]\r\n\xff\xfe\x00\x01\r\n\x80\x80\r\nOk\r\n", 20),
       {"Owner", "Last Name", "First Name", "Animal", "Name", "Ok"}},
      {"UTF-8 is text", "[SUB]\r\nTier\r\nNäme\r\n", {"Owner", "Last Name", "First Name", "Tier", "Näme"}},
  };
  for (const auto& c : cases) {
    const RecordLabels l = read_labels(c.content);
    EXPECT_EQ(std::tie(l.owner, l.lastname, l.firstname, l.animal, l.name, l.species, l.breed, l.doctor),
              std::tie(c.expected.owner, c.expected.lastname, c.expected.firstname, c.expected.animal,
                       c.expected.name, c.expected.species, c.expected.breed, c.expected.doctor))
        << c.what;
  }
}

TEST_F(RecordsFixture, CaptionsComeFromTheLabels) {
  // Only the owner's section is given, so captions that speak of the animal keep their default
  // wording.
  root.put("c:\\vaziriz\\OrvexLabels.ini", "[MASTER]\r\nClient\r\nSurname\r\nGiven Name\r\n");
  Records& r = start();
  EXPECT_EQ(r.pc_main.pages[tab_main].caption, "Client");
  EXPECT_EQ(r.pc_owner.pages[find_page].caption, "Find Client");
  EXPECT_EQ(r.pc_owner.pages[edit_page].caption, "Edit Client");
  EXPECT_EQ(r.bup_addowner.caption, "Add Client");
  EXPECT_EQ(r.bup_owndel.caption, "Delete Client");
  EXPECT_EQ(r.bup_goan.caption, "Go to Animal");
  EXPECT_EQ(r.gr_owner.titles[1], "Surname");
  EXPECT_EQ(r.gr_owner.titles[2], "Given Name");
  EXPECT_EQ(r.pc_animal.pages[find_page].caption, "Find Animal");
}

// The labels and colours files as a FIFO with no writer or a 2 MiB sparse
// file: the records edition starts on the defaults and tells each refusal.
TEST_F(RecordsFixture, LabelsAndColoursThatAreNoFileOrTooLargeKeepTheDefaults) {
  for (const bool fifo : {true, false}) {
    for (const char* file : {"c:\\vaziriz\\OrvexLabels.ini", "c:\\vaziriz\\colors.txt"}) {
      const auto host = root.paths().host(file);
      if (fifo) {
        // Opening a FIFO for reading normally waits for a writer. If the reader did not look at
        // the kind of file first, this test would hang instead of failing.
        ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0) << file;
      } else {
        root.put(file, "");
        std::filesystem::resize_file(host, 2 * kTextFileLimit);
      }
    }
    dialogs.transcript.clear();
    Records& r = start();
    EXPECT_EQ(r.labels.owner, RecordLabels{}.owner);
    EXPECT_EQ(r.pc_main.pages[tab_main].caption, "Owner");
    EXPECT_EQ(r.colors.back, kDefaultBackColor);
    EXPECT_FALSE(r.colors_file);
    // One message for each file, labels first and colours second. A refused labels file does not
    // keep the colours from being tried.
    ASSERT_EQ(dialogs.transcript.size(), 2u) << fifo;
    const std::string why = fifo ? "It is not a regular file (a FIFO)." : "It is larger than 1 MiB";
    EXPECT_NE(dialogs.transcript[0].find("Cannot read file \"c:\\vaziriz\\OrvexLabels.ini\". " + why),
              std::string::npos) << dialogs.transcript[0];
    EXPECT_NE(dialogs.transcript[1].find("Cannot read file \"c:\\vaziriz\\colors.txt\". " + why), std::string::npos)
        << dialogs.transcript[1];
    // The next pass puts ordinary files at the same paths. A FIFO left there would be opened for
    // writing instead, and that can wait for a reader.
    for (const char* file : {"c:\\vaziriz\\OrvexLabels.ini", "c:\\vaziriz\\colors.txt"})
      std::filesystem::remove(root.paths().host(file));
  }
}

// The look decides which of the two bevels goes down on a press; with "outer" the inner one stays
// raised. Letting go raises both, whatever the look.
TEST(PanelButtons, PressedLooks) {
  const struct {
    PressedLook look;
    Bevel inner, outer;
  } cases[] = {{PressedLook::both, Bevel::lowered, Bevel::lowered},
               {PressedLook::outer, Bevel::raised, Bevel::lowered},
               {PressedLook::inner, Bevel::lowered, Bevel::raised},
               {PressedLook::none, Bevel::raised, Bevel::raised}};
  for (const auto& c : cases) {
    PanelButton p{"x", c.look};
    p.mouse_down();
    EXPECT_EQ(p.inner, c.inner);
    EXPECT_EQ(p.outer, c.outer);
    p.mouse_up();
    EXPECT_EQ(p.inner, Bevel::raised);
    EXPECT_EQ(p.outer, Bevel::raised);
  }
}

// A colour is stored as "$00" followed by blue, green and red, while the components are given as
// red, green and blue. So "10", "20", "a0" is stored as "$00A02010", in capitals, and color_rgb()
// turns the order round again to give 0x336699 for the default background.
TEST(Colors, FileRoundTripAndComponents) {
  Colors c;
  EXPECT_EQ(color_components(c.back, kDefaultBackColor), (std::array<std::string, 3>{"33", "66", "99"}));
  EXPECT_EQ(color_components(c.button, kDefaultButtonColor), (std::array<std::string, 3>{"75", "D1", "D1"}));
  EXPECT_EQ(color_rgb(c.back), 0x336699u);

  c.back = *color_text("10", "20", "a0");
  c.button = *color_text("FF", "00", "7F");
  EXPECT_EQ(c.back, "$00A02010");
  // The file has no keys: the first line is the background and the second the button.
  EXPECT_EQ(colors_text(c), "$00A02010\r\n$007F00FF\r\n");
  const Colors back = read_colors(colors_text(c));
  EXPECT_EQ(back.back, c.back);
  EXPECT_EQ(back.button, c.button);

  // Every component needs exactly two hexadecimal digits; otherwise there is no result.
  EXPECT_FALSE(color_text("1", "20", "30"));
  EXPECT_FALSE(color_text("1G", "20", "30"));
  // Trailing blanks are dropped, and a line that is not there leaves its colour at the default.
  // The same holds for a line that cannot be read.
  const Colors one = read_colors("$00112233   \n");
  EXPECT_EQ(one.back, "$00112233");
  EXPECT_EQ(one.button, kDefaultButtonColor);
  const Colors bad = read_colors("blue\r\n$00GG0000\r\n");
  EXPECT_EQ(bad.back, kDefaultBackColor);
  EXPECT_EQ(bad.button, kDefaultButtonColor);
}

// Stored dates are year, month and day without separators; shown dates are month/day/year without
// leading zeros. An empty date is valid and stays empty, whereas no result means the text is not a
// date. The calendar is checked too: 29 February passes for 2020 but not for 2019.
TEST(BirthDates, ShownAndStored) {
  EXPECT_EQ(dob_shown("20190302"), "3/2/2019");
  EXPECT_EQ(dob_stored("3/2/2019"), "20190302");
  EXPECT_EQ(dob_stored(""), "");
  EXPECT_FALSE(dob_stored("2/30/2019"));
  EXPECT_FALSE(dob_stored("2/29/2019"));
  EXPECT_EQ(dob_stored("2/29/2020"), "20200229");
  EXPECT_FALSE(dob_stored("3-2-2019"));
}

}  // namespace
}  // namespace orvexa::records

namespace orvexa::records {
namespace {

// Picking a worklist step finds or adds the owner and animal and files the
// step into the header while that animal stays selected.
TEST(RecordsWorklist, PickFindsOrAddsOwnerAndAnimal) {
  // A patient ID of twelve digits is read as six for the owner and six for the animal. In the
  // patient's name the part after the caret is the animal, and in the responsible person's it is
  // the owner's first name. An ID of another form, such as "X9", leaves only the names to go by,
  // compared without regard to case. New IDs follow the highest in the table, so after 000007
  // comes 000008.
  const struct {
    const char* what;
    std::string patient_id, patient_name, responsible;
    std::string owner, animal;  // selected afterwards
    std::size_t owners, animals;  // rows afterwards
  } cases[] = {
      {"existing owner and animal by our ID", "000002000003", "Baker^Tom", "Baker^Bob", "000002", "000003", 2, 2},
      {"existing owner by name, existing animal by name", "X9", "Baker^Tom", "baker^bob", "000002", "000003", 2, 2},
      {"existing owner by name, new animal", "X9", "Baker^Fido", "Baker^Bob", "000002", "000008", 2, 3},
      {"our owner ID, new animal keeps its ID", "000001000042", "Adams^Kit", "", "000001", "000042", 2, 3},
      {"animal ID of another owner's animal: the next ID", "000001000003", "Adams^Kit", "", "000001", "000008", 2, 3},
      {"neither: next IDs", "X9", "O'Hara^Rex \"Jr\"", "O'Hara^Sue", "000003", "000008", 3, 3},
      {"neither, with our IDs", "000010000020", "Zed^Pip", "Zed^Al", "000010", "000020", 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root, tables and dialogs for each case.
    struct Case : RecordsFixture {
      // The test base class leaves its body abstract, so an empty one is needed before a fixture
      // can be made as a local variable.
      void TestBody() override {}
    } f;
    // The framework calls this only for tests it creates itself; for a fixture made by hand it has
    // to be called here.
    f.SetUp();
    auto& dialogs = f.dialogs;
    auto& state = f.state;
    auto& root = f.root;
    auto& tables = f.tables;
    f.fill({{"000001", "Adams", "Ann"}, {"000002", "Baker", "Bob"}},
           {{"000001", "000007", "Rex", "Dog"}, {"000002", "000003", "Tom", "Cat"}});
    Records& r = f.start("000001", "000007");
    const auto ids = [&f](engine::DataSet& d, const char* field) { return f.ids(d, field); };
    net::WorklistItem w;
    w.patient_id = c.patient_id;
    w.patient_name = c.patient_name;
    w.responsible_person = c.responsible;
    w.species = "Canine";
    w.breed = "Beagle";
    w.sex = "F";
    w.accession = "ACC9";
    w.study_uid = "1.2.3.4";
    ASSERT_TRUE(r.pick_worklist(w));
    // The message after the check is evaluated only when the check fails, so front() is not
    // reached on an empty transcript.
    EXPECT_TRUE(dialogs.transcript.empty()) << dialogs.transcript.front();
    EXPECT_EQ(state.cur_owner_id, c.owner);
    EXPECT_EQ(state.cur_animal_id, c.animal);
    EXPECT_EQ(r.owner_field("PATIENTID"), c.owner);
    EXPECT_EQ(r.animal_field("ANIMALID"), c.animal);
    // Two animals were filled in, so three expected rows mean that the pick added one. An animal
    // that was found keeps its own details and is not compared here.
    if (c.animals == 3) {  // the animal added carries the step's details
      EXPECT_EQ(r.animal_field("SPECIES"), "Canine");
      EXPECT_EQ(r.animal_field("BREED"), "Beagle");
      EXPECT_EQ(r.animal_field("SEX"), "F");
    }
    const std::string header = root.files().read(kHeaderFile).value_or("");
    EXPECT_NE(header.find("patid|" + c.owner + "\r\nanimalid|" + c.animal + "\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\naccession|ACC9\r\nstudyuid|1.2.3.4\r\n"), std::string::npos) << header;
    // Another of the owner's animals selected by hand: the step's lines go.
    const auto rows = r.animal_rows().rows.size();
    // Looks for another animal of the same owner and stops after the first. Where the owner has
    // only the picked animal the loop checks nothing; the three cases that add an animal to an
    // existing owner are the ones that reach the header check.
    for (int i = 0; i < static_cast<int>(rows); ++i) {
      r.select_animal_row(i);
      if (r.animal_field("ANIMALID") == c.animal) continue;
      r.writehead();
      EXPECT_EQ(root.files().read(kHeaderFile).value_or("").find("accession|"), std::string::npos);
      break;
    }
    // Counted at the end because ids() switches the filter off and moves the cursor, which would
    // disturb the row selection above.
    EXPECT_EQ(ids(tables.patient, "PATIENTID").size(), c.owners);
    EXPECT_EQ(ids(tables.animal, "ANIMALID").size(), c.animals);
  }
}

TEST_F(RecordsFixture, WorklistPickRefusedWhileEditingOrWithoutAnOwner) {
  fill({{"000001", "Adams", "Ann"}}, {{"000001", "000007", "Rex", "Dog"}});
  Records& r = start("000001", "000007");
  // Opens an unsaved owner. The pick has to be refused then, since moving to another owner would
  // lose the edit. It must be cancelled before the second half, or the next pick would be refused
  // for the same reason.
  r.bup_addownerClick();
  net::WorklistItem w;
  w.patient_name = "Zed^Pip";
  EXPECT_FALSE(r.pick_worklist(w));
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("being edited"), std::string::npos) << dialogs.transcript[0];
  EXPECT_TRUE(r.owner_editing());  // what was typed is kept
  r.bup_patcancelClick();

  // A step that names nobody adds nobody.
  dialogs.transcript.clear();
  net::WorklistItem nobody;
  // This ID does not have the form of our own, and both names are empty, so there is nothing to
  // find or add an owner by. Both tables must stay as filled.
  nobody.patient_id = "EXT-1";
  EXPECT_FALSE(r.pick_worklist(nobody));
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("names no"), std::string::npos) << dialogs.transcript[0];
  EXPECT_EQ(ids(tables.patient, "PATIENTID"), std::vector<std::string>{"000001"});
  EXPECT_EQ(ids(tables.animal, "ANIMALID"), std::vector<std::string>{"000007"});
}

}  // namespace
}  // namespace orvexa::records

namespace orvexa::records {
namespace {

// Run by tests/net/worklist_wlmscpfs.sh with a real worklist peer in
// ORVEXA_TEST_WORKLIST_INI: the step it lists for today is asked through the
// query thread and picked into a records edition and a station edition.
TEST_F(RecordsFixture, WorklistPeerStepPickedIntoRecordsAndHeader) {
  const char* ini = std::getenv("ORVEXA_TEST_WORKLIST_INI");
  if (!ini || !*ini) GTEST_SKIP() << "no worklist peer (run by tests/net/worklist_wlmscpfs.sh)";
  std::ifstream in(ini, std::ios::binary);
  // The peer's settings are copied to the place in the temporary root where from_settings() is
  // told to look.
  root.put("c:\\vaziriz\\network.ini", std::string(std::istreambuf_iterator<char>(in), {}));
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(today, sizeof today, "%Y%m%d", &tm);
  std::string why;
  auto find = WorklistQuery::from_settings(root.files(), "c:\\vaziriz", today, &why);
  ASSERT_TRUE(find) << why;
  WorklistQuery q;
  ASSERT_TRUE(q.start(std::move(*find)));
  std::optional<WorklistQuery::Answer> a;
  // Asks about every 100 ms and gives up after 300 tries, about 30 seconds. The query answers from
  // its own thread, so an empty result only means not yet.
  for (int i = 0; i < 300 && !a; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100))) a = q.take();
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->outcome.ok()) << a->outcome.text;
  ASSERT_EQ(a->items.size(), 1u);
  const net::WorklistItem& w = a->items[0];

  // No animals are filled in, so the 000034 expected below can come only from the step's own
  // patient ID.
  fill({{"000001", "Smith", "John"}}, {});
  Records& r = start("000001", " ");
  ASSERT_TRUE(r.pick_worklist(w));
  EXPECT_EQ(state.cur_owner_id, "000001");
  EXPECT_EQ(state.cur_animal_id, "000034");
  EXPECT_EQ(r.animal_field("A_NAME"), "Rex");
  const process::Study s = process::parse_study(root.files().read(kHeaderFile).value_or(""));
  EXPECT_EQ(s.owner_id + s.animal_id, "000001000034");
  EXPECT_EQ(s.animal_name, "Rex");
  EXPECT_EQ(s.accession, "A100");
  EXPECT_EQ(s.study_uid, w.study_uid);
  EXPECT_EQ(s.requested_procedure, "Thorax two views");
  EXPECT_EQ(s.step_id, "SPS-A100");

  // Removed so that the header read below is the one the station writes. Left in place, the
  // records edition's header could satisfy the same checks.
  root.files().remove(kHeaderFile);
  StationPick station(root.files());
  station.attach(settings, {[] { return std::string("Thorax"); }, {}, {}, {}, {}, {}, {}});
  ASSERT_TRUE(station.pick(w));
  const process::Study t = process::parse_study(root.files().read(kHeaderFile).value_or(""));
  EXPECT_EQ(t.owner_name, "Smith^John");
  EXPECT_EQ(t.owner_id + t.animal_id, "000001000034");
  EXPECT_EQ(t.accession, "A100");
  EXPECT_EQ(t.step_description, "Lateral thorax");
}

// The grids read what the pages show from the tables: the stored values in
// the data set's order (the birth date in its short form), the current
// record's row, and the rows read again only after a change.
TEST_F(RecordsFixture, GridsShowTheStoredRowsInOrderAndReadAgainOnlyAfterAChange) {
  fill({{"000002", "smith", "Sue"}, {"000001", "Adams", "Ann"}, {"000003", "Smyth", "Al"}},
       {{"000001", "000001", "Rex", "Dog"}});
  Records& r = start("000001", "000001");
  // update() reads the rows if they have changed and returns whether it did. It has to run before
  // size(), cell() and current() are used, as these show the rows last read.
  GridRows& owners = r.owner_grid();
  owners.update();
  const auto shown = [&] {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < owners.size(); ++i) {
      out.emplace_back();
      for (int c = 0; c < owners.columns(); ++c) out.back().push_back(owners.cell(i, c));
    }
    return out;
  };
  using Cells = std::vector<std::vector<std::string>>;
  EXPECT_EQ(shown(), (Cells{{"000001", "Adams", "Ann", "", "", "", "", ""},
                            {"000002", "smith", "Sue", "", "", "", "", ""},
                            {"000003", "Smyth", "Al", "", "", "", "", ""}}));
  EXPECT_EQ(owners.current(), 0);

  // A find moves the current row and leaves the rows as read.
  r.ed_findChange("smy");
  // False means the rows were not read again; only the current index moves, to Smyth in row 2.
  EXPECT_FALSE(owners.update());
  EXPECT_EQ(owners.current(), 2);

  // An edit in progress keeps the rows; once saved the row takes its new place.
  r.select_owner_page(edit_page);
  ASSERT_TRUE(r.set_owner_field("P_LNAME", "Aaron"));
  // The typed name is not yet stored, so the grid still shows Smyth in row 2. After the save Aaron
  // sorts before Adams, and the same owner is found in row 0, still current.
  EXPECT_FALSE(owners.update());
  EXPECT_EQ(owners.cell(2, 1), "Smyth");
  r.bup_patsaveClick();
  EXPECT_TRUE(owners.update());
  EXPECT_EQ(owners.cell(0, 1), "Aaron");
  EXPECT_EQ(owners.current(), 0);
  EXPECT_EQ(r.owner_rows().rows.size(), 3u);

  r.rb_sortidClick();
  r.ed_findChange("000001");
  r.select_main_page(tab_sub);
  GridRows& animals = r.animal_grid();
  ASSERT_TRUE(r.set_animal_field("DOB", "20190302"));
  r.bup_an_saveClick();
  animals.update();
  ASSERT_EQ(animals.size(), 1);
  // Column 6 is the birth date. It was set in its stored form and is shown as month/day/year.
  EXPECT_EQ(animals.cell(0, 6), "3/2/2019");
}

// The animal grid shows the current owner's animals in the list's order, and
// only theirs, as the owner changes.
TEST_F(RecordsFixture, TheAnimalGridShowsTheCurrentOwnersAnimalsOnly) {
  // The animals are mixed across owners and out of ID order. Baker's must come out as Tom, then
  // Kit, which is their ID order and not the order of the rows or of the names.
  fill({{"000001", "Adams", "Ann"}, {"000002", "Baker", "Bob"}, {"000010", "Cole", "Cy"}},
       {{"000002", "000005", "Kit", "Cat"},
        {"000001", "000001", "Rex", "Dog"},
        {"000010", "000003", "Max", "Dog"},
        {"000002", "000002", "Tom", "Cat"},
        {"000001", "000004", "Sam", "Dog"}});
  Records& r = start("000001", "000001");
  r.rb_sortidClick();
  // The cases build on one another: the third expects Cole's animal only because the second left
  // Cole current.
  const struct {
    const char* owner;
    std::vector<std::string> animals;
  } cases[] = {{"000002", {"Tom", "Kit"}}, {"000010", {"Max"}}, {"000003", {"Max"}}, {"000001", {"Rex", "Sam"}}};
  for (const auto& c : cases) {
    r.ed_findChange(c.owner);  // "000003" is not there: the find stays on Cole
    r.select_main_page(tab_sub);
    std::vector<std::string> names;
    for (const auto& row : r.animal_rows().rows) names.push_back(row[1]);
    EXPECT_EQ(names, c.animals) << c.owner;
    // Each change of owner starts again at the first animal of the new list; an index kept from
    // the previous owner could lie beyond its end.
    EXPECT_EQ(r.animal_grid().current(), 0) << c.owner;
    r.select_main_page(tab_main);
  }
}

}  // namespace
}  // namespace orvexa::records
