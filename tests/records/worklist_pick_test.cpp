// A step picked from the worklist: who it names, the header lines it adds,
// the station edition's header as the processing tool reads it back, and
// the query run off the caller's thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <tuple>
#include <chrono>
#include <thread>

#include "net/peer_text.h"
#include "platform/dialogs.h"
#include "process/study.h"
#include "records/station_pick.h"
#include "records/worklist_pick.h"
#include "support.h"

namespace orvexa::records {
namespace {

// Follows a worklist step from the raw item through the patient facts and the pick-list row to the
// header file's name|value lines, which the processing parser then reads back. Most tests copy the
// sample step built here and change a few fields, so an expected value they leave alone traces
// back to it. The header tests write real files under a temporary root, and the header folder must
// exist before a write can succeed. The last test gives the query object stub jobs and polls it
// for the answer.
net::WorklistItem step() {
  net::WorklistItem w;
  w.patient_name = "Smith^Rex";
  // Twelve digits split six and six: owner 000001, animal 000004. An ID of another shape is not
  // split.
  w.patient_id = "000001000004";
  w.birth_date = "20190302";
  // Lower case on purpose: the patient facts and the header are expected to carry "M".
  w.sex = "m";
  w.species = "Canine";
  w.breed = "Beagle";
  w.responsible_person = "Smith^John";
  w.accession = "ACC123";
  w.study_uid = "1.2.826.0.1.3680043.2.1125.1";
  w.requested_procedure_id = "RP1";
  w.requested_procedure = "Thorax two views";
  w.step_id = "SPS1";
  w.step_description = "Thorax";
  w.referring_physician = "Doe^Jane";
  return w;
}

TEST(WorklistPick, WhoTheStepNames) {
  const struct {
    const char* what;
    std::function<void(net::WorklistItem&)> change;
    WorklistPatient expected;
  } cases[] = {
      {"owner and animal IDs from a twelve-digit ID", [](net::WorklistItem&) {},
       {"Smith", "John", "Rex", "000001", "000004", "Canine", "Beagle", "M", "20190302"}},
      {"another system's ID names neither", [](net::WorklistItem& w) { w.patient_id = "PAT-77"; },
       {"Smith", "John", "Rex", "", "", "Canine", "Beagle", "M", "20190302"}},
      {"no responsible person: the owner's last name from the patient's",
       [](net::WorklistItem& w) { w.responsible_person.clear(); },
       {"Smith", "", "Rex", "000001", "000004", "Canine", "Beagle", "M", "20190302"}},
      {"a one-part patient name is the animal's",
       [](net::WorklistItem& w) { w.patient_name = "Rex"; },
       {"Smith", "John", "Rex", "000001", "000004", "Canine", "Beagle", "M", "20190302"}},
      {"ideographic groups, blanks and an unknown sex and date are dropped",
       [](net::WorklistItem& w) {
         // The blanks around each name part go, and so does the group after "=", which leaves Rex.
         // Sex "O" and the four-digit date are not passed on as they stand: both fields come out
         // empty.
         w.patient_name = " Smith ^ Rex =X^Y";
         w.sex = "O";
         w.birth_date = "2019";
       },
       {"Smith", "John", "Rex", "000001", "000004", "Canine", "Beagle", "", ""}},
  };
  // Each case changes a fresh step, so no change leaks into the next one.
  for (const auto& c : cases) {
    net::WorklistItem w = step();
    c.change(w);
    const WorklistPatient p = worklist_patient(w);
    const auto& e = c.expected;
    // Nine fields are compared as one tuple. A field added to WorklistPatient goes unchecked until
    // it is added to both ties, in the same position.
    EXPECT_EQ(std::tie(p.owner_last, p.owner_first, p.animal_name, p.owner_id, p.animal_id, p.species, p.breed,
                       p.sex, p.dob),
              std::tie(e.owner_last, e.owner_first, e.animal_name, e.owner_id, e.animal_id, e.species, e.breed,
                       e.sex, e.dob))
        << c.what;
  }
}

TEST(WorklistPick, StationHeaderKeepsTheBaseLinesAndIsReadBackAsTheStep) {
  test::TempRoot root;
  root.files().make_folder("c:\\orvd\\header");
  StudyFacts base;
  base.region = "Thorax";
  base.kvp = "70";
  base.mas = "2.5";
  base.study_date = "12/15/2026";
  net::WorklistItem w = step();
  // The bar separates name from value in the header, so one inside a value has to be replaced:
  // PAT|77 is written as PAT/77. The ID is not twelve digits, so it goes whole into patid and
  // animalid stays empty.
  w.patient_id = "PAT|77";  // another system's ID, with a bar
  // The CR LF pair becomes a single blank, giving "Ann X". Left in, it would end the patname line
  // and start a new one with "X".
  w.responsible_person = "O'Brien^Ann\r\nX";
  w.requested_procedure = "Thorax|two views\nlateral";
  ASSERT_TRUE(write_station_header(root.files(), w, base));
  const std::string text = root.files().read(kHeaderFile).value_or("");
  // Everything before the accession line comes from the base facts and the patient. Region is
  // upper-cased in its own line but keeps its case inside studydesc, which is built as
  // species:animal:region.
  EXPECT_EQ(text.substr(0, text.find("accession|")),
            "patname|O'Brien^Ann X\r\npatid|PAT/77\r\nanimalid|\r\npatdob|20190302\r\nstudydt|12/15/2026\r\n"
            "species|Canine\r\nbreed|Beagle\r\nregion|THORAX\r\nstudydesc|Canine:Rex:Thorax\r\nkvp|70\r\nmas|2.5\r\n"
            "doctor|Doe^Jane\r\nclinic|Not entered\r\npixelspacing|0.06172\\0.06172\r\nmodality|DX\r\n"
            "neutered|UNALTERED\r\nsex|M\r\n");
  EXPECT_EQ(text.substr(text.find("accession|")),
            "accession|ACC123\r\nstudyuid|1.2.826.0.1.3680043.2.1125.1\r\nreqprocid|RP1\r\n"
            "reqproc|Thorax/two views lateral\r\nspsid|SPS1\r\nspsdesc|Thorax\r\n");
  // 17 base lines plus 6 step lines. A line break surviving from the owner or the procedure would
  // push the count above 23.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 23);

  const process::Study s = process::parse_study(text);
  // Joined, so the check holds however the parser divides a foreign ID between owner and animal.
  EXPECT_EQ(s.owner_id + s.animal_id, "PAT/77");
  // The animal's name has no line of its own in this header; it appears only as the middle part of
  // studydesc.
  EXPECT_EQ(s.animal_name, "Rex");
  EXPECT_EQ(s.accession, "ACC123");
  EXPECT_EQ(s.study_uid, "1.2.826.0.1.3680043.2.1125.1");
  EXPECT_EQ(s.requested_procedure, "Thorax/two views lateral");
  EXPECT_EQ(s.step_id, "SPS1");

  // Our own twelve-digit ID goes back as owner and animal.
  ASSERT_TRUE(write_station_header(root.files(), step(), base));
  const process::Study own = process::parse_study(root.files().read(kHeaderFile).value_or(""));
  EXPECT_EQ(own.owner_id, "000001");
  EXPECT_EQ(own.animal_id, "000004");
  EXPECT_EQ(own.owner_name, "Smith^John");

  // A header that cannot be written comes back as the failure.
  std::filesystem::remove_all(root.paths().host("c:\\orvd\\header"));
  // The writer does not make the missing folder itself; it reports the failure.
  EXPECT_FALSE(write_station_header(root.files(), w, base));
}

TEST(WorklistPick, EmptyStepLinesAreLeftOut) {
  StudyFacts f;
  net::WorklistItem w;
  w.accession = "A1";
  add_worklist_lines(f, w);
  const auto lines = header_lines(f);
  // The 17 base lines stay even when their values are empty, and only accession joins them. The
  // other five step lines are skipped because the step has no value for them.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines.back(), "accession|A1");
}

TEST(WorklistPick, RowsShowPatientOwnerSpeciesAccessionProcedure) {
  net::WorklistItem w = step();
  WorklistRow r = worklist_row(w);
  EXPECT_EQ(std::tie(r.patient, r.owner, r.species, r.accession, r.procedure),
            std::tie("Rex", "Smith, John", "Canine", "ACC123", "Thorax two views"));
  // Without a requested procedure the row falls back to the step's description.
  w.requested_procedure.clear();
  EXPECT_EQ(worklist_row(w).procedure, "Thorax");
}

// A peer's values reach the pick list, the tables and the header as one
// line each of a sane length: no forged line, no terminal escape.
TEST(WorklistPick, PeerValuesAreCleanedBeforeTheyAreShownOrKept) {
  net::WorklistItem w = step();
  w.patient_name = "Smith^Rex\r\nMax";
  // Only the ESC byte disappears; the printable "[31m" after it stays as harmless text.
  w.responsible_person = "Smith^\x1b[31mJohn";
  // Tab and DEL each become a blank, and the line break at the end leaves nothing behind.
  w.requested_procedure = "Thorax\ttwo\x7fviews\n";
  w.species = std::string(5000, 'C');
  const WorklistRow r = worklist_row(w);
  EXPECT_EQ(std::tie(r.patient, r.owner, r.procedure), std::tie("Rex Max", "Smith, [31mJohn", "Thorax two views"));
  // The limit includes the three dots, so a cut value is exactly kPeerTextMax long, not three
  // longer.
  EXPECT_EQ(r.species.size(), net::kPeerTextMax);
  EXPECT_EQ(r.species.substr(r.species.size() - 3), "...");
  const WorklistPatient p = worklist_patient(w);
  EXPECT_EQ(p.animal_name, "Rex Max");
  StudyFacts f;
  add_worklist_lines(f, w);
  EXPECT_EQ(f.requested_procedure, "Thorax two views");
}

TEST(StationPick, HeaderFollowsTheRegionUntilCleared) {
  test::TempRoot root;
  root.files().make_folder("c:\\orvd\\header");
  ScriptedDialogs dialogs;
  StationSettings state;
  state.cr_present = true;
  std::string region = "Thorax";
  StationPick pick(root.files());
  // The region is captured by reference, so assigning to it below acts as a new choice on the
  // station. The last four sources are left empty, and the header must still be written without
  // them.
  pick.attach(state, {[&] { return region; }, [] { return "70"; }, [] { return "2.5"; }, {}, {}, {}, {}});
  // As the station window takes the pick's outcome: a failure is shown.
  const auto told = [&](const Status& st) {
    if (!st) dialogs.show_message(st.text);
    return st.ok();
  };
  // This instant is noon UTC, so zones less than twelve hours from UTC agree on the date. The
  // header writes it without leading zeros, 7/8/2026.
  pick.wall_clock = [] { return std::int64_t{1783512000}; };  // 8 Jul 2026
  const auto header = [&] { return root.files().read(kHeaderFile).value_or("none"); };

  region = "Skull";
  // Nothing picked: the header still names the region and technique, and
  // no patient or step.
  told(pick.region_selected());
  EXPECT_NE(header().find("patname|^\r\npatid|\r\nanimalid|\r\n"), std::string::npos) << header();
  // Species and animal are empty, but their colons stay, so the region remains the third part.
  EXPECT_NE(header().find("region|SKULL\r\nstudydesc|::Skull\r\nkvp|70\r\nmas|2.5\r\n"), std::string::npos)
      << header();
  EXPECT_EQ(header().find("accession|"), std::string::npos);
  ASSERT_TRUE(told(pick.pick(step())));
  EXPECT_NE(header().find("studydt|7/8/2026\r\n"), std::string::npos) << header();
  EXPECT_NE(header().find("region|SKULL\r\nstudydesc|Canine:Rex:Skull\r\nkvp|70\r\nmas|2.5\r\n"),
            std::string::npos);
  // Follows from cr_present above; with the default settings the header says DX.
  EXPECT_NE(header().find("modality|CR\r\n"), std::string::npos);
  region = "Pelvis";
  told(pick.region_selected());
  EXPECT_NE(header().find("region|PELVIS\r\n"), std::string::npos);
  // Choosing a region rewrites the whole header, so the step's lines must be carried over from the
  // pick held in memory.
  EXPECT_NE(header().find("accession|ACC123\r\n"), std::string::npos);

  // A pick that cannot be written keeps the one before.
  std::filesystem::remove_all(root.paths().host("c:\\orvd\\header"));
  net::WorklistItem other = step();
  other.accession = "OTHER";
  EXPECT_FALSE(told(pick.pick(other)));
  // One message in total: the calls before this one succeeded and showed nothing.
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  root.files().make_folder("c:\\orvd\\header");
  // Rewrites the file from the pick in memory. ACC123 here, not OTHER, shows that the failed pick
  // never replaced the earlier one.
  told(pick.region_selected());
  EXPECT_NE(header().find("accession|ACC123\r\n"), std::string::npos);

  // Cleared: the next results carry the station's facts, not the pick's.
  EXPECT_TRUE(told(pick.clear()));
  // No region call follows the clear, so the header read below was rewritten by clear() itself.
  EXPECT_FALSE(pick.picked());
  EXPECT_NE(header().find("patid|\r\nanimalid|\r\n"), std::string::npos) << header();
  EXPECT_NE(header().find("region|PELVIS\r\n"), std::string::npos);
  EXPECT_EQ(header().find("accession|"), std::string::npos);
}

// Without a pick the station's own facts make the header: the chart's
// species, the technique with its time, the network settings' institution
// and station; a step's species wins over the chart's.
TEST(StationPick, HeaderCarriesTheStationsFactsWithoutAPick) {
  test::TempRoot root;
  root.files().make_folder("c:\\orvd\\header");
  StationSettings state;
  state.time_unit = "sec";
  // In order: region, kVp, mAs, exposure time, institution, station name, species. The blank
  // before 2.5 is trimmed in the header, and 0.04 with the unit "sec" becomes exptime 40.
  StationView view{[] { return "Thorax VD"; }, [] { return "70"; },         [] { return " 2.5"; },
                   [] { return "0.04"; },       [] { return "Hillside Vets"; }, [] { return "XRAY-2"; },
                   [] { return "Feline"; }};
  StationPick pick(root.files());
  pick.attach(state, view);
  pick.wall_clock = [] { return std::int64_t{1783512000}; };
  const auto header = [&] { return root.files().read(kHeaderFile).value_or("none"); };
  ASSERT_TRUE(pick.region_selected());
  // The whole text is compared, so line order counts too. With no pick the birth date is eight
  // blanks rather than empty, and the exposure time and station follow the 17 base lines.
  EXPECT_EQ(header(),
            "patname|^\r\npatid|\r\nanimalid|\r\npatdob|        \r\nstudydt|7/8/2026\r\nspecies|Feline\r\nbreed|\r\n"
            "region|THORAX VD\r\nstudydesc|Feline::Thorax VD\r\nkvp|70\r\nmas|2.5\r\ndoctor|\r\nclinic|Hillside Vets\r\n"
            "pixelspacing|0.06172\\0.06172\r\nmodality|DX\r\nneutered|UNALTERED\r\nsex|\r\nexptime|40\r\n"
            "station|XRAY-2\r\n");
  // What the export reads of it.
  const process::Study st = process::parse_study(header());
  EXPECT_EQ(std::tie(st.species, st.clinic, st.exposure_ms, st.station_name),
            std::tie("Feline", "Hillside Vets", "40", "XRAY-2"));
  ASSERT_TRUE(pick.pick(step()));
  EXPECT_NE(header().find("species|Canine\r\n"), std::string::npos) << header();
  // A step without a species does not blank the line; the chart's Feline fills it.
  net::WorklistItem no_species = step();
  no_species.species.clear();
  ASSERT_TRUE(pick.pick(no_species));
  EXPECT_NE(header().find("species|Feline\r\n"), std::string::npos) << header();
}

// The console's time panel in the generator's unit, as whole milliseconds.
TEST(StationPick, ExposureTimeInMilliseconds) {
  const struct {
    const char* shown;
    const char* unit;
    const char* ms;
  } cases[] = {{"   40", "msec", "40"},  {"0.0125", "sec", "13"}, {"1.5", "SEC", "1500"}, {"", "msec", ""},
               {"40", "", ""},         {"4O", "msec", ""},      {"0", "msec", ""},      {"1.2.3", "sec", ""},
               {".", "msec", ""},      {"-5", "msec", ""}};
  // 0.0125 sec is 12.5 ms and rounds up to 13. The unit's case does not matter, but a missing unit
  // gives an empty result, as do zero, a negative value and text that is not a plain number, such
  // as "4O" with a letter O.
  for (const auto& c : cases) EXPECT_EQ(exposure_ms(c.shown, c.unit), c.ms) << c.shown << " " << c.unit;
}

TEST(WorklistQuery, RunsOffTheCallersThreadAndAnswersOnce) {
  test::TempRoot root;
  // No settings or no worklist peer: no query; unusable settings: told.
  std::string why;
  EXPECT_FALSE(WorklistQuery::from_settings(root.files(), "c:\\orvex", "20261215", &why));
  root.put("c:\\orvex\\network.ini", "[pacs]\nhost=127.0.0.1\nport=104\nae_title=PACS\n");
  EXPECT_FALSE(WorklistQuery::from_settings(root.files(), "c:\\orvex", "20261215", &why));
  // Still empty after two refusals: a missing file and a file without a worklist section are not
  // errors to report.
  EXPECT_TRUE(why.empty());
  // The title holds one backslash, which DICOM does not allow in an AE title, so this section is
  // present but unusable.
  root.put("c:\\orvex\\network.ini", "[worklist]\nhost=127.0.0.1\nport=104\nae_title=BAD\\AE\n");
  EXPECT_FALSE(WorklistQuery::from_settings(root.files(), "c:\\orvex", "20261215", &why));
  EXPECT_NE(why.find("cannot be used"), std::string::npos) << why;
  root.put("c:\\orvex\\network.ini", "[worklist]\nhost=127.0.0.1\nport=104\nae_title=WL\n");
  EXPECT_TRUE(WorklistQuery::from_settings(root.files(), "c:\\orvex", "20261215", &why));

  // Holds the first job open until the test lets it go. The job refers to this flag, so it is
  // declared before the query and outlives it.
  std::atomic<bool> release{false};
  WorklistQuery q;
  EXPECT_FALSE(q.take());
  ASSERT_TRUE(q.start([&](std::vector<net::WorklistItem>& items) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    items.push_back(step());
    return net::Outcome{};
  }));
  // The checks up to the release are EXPECT, not ASSERT: a failed one must not leave the test
  // while the job still waits for the flag.
  EXPECT_TRUE(q.running());
  // A second start is refused while a job runs, and take() returns empty at once instead of
  // waiting.
  EXPECT_FALSE(q.start([](std::vector<net::WorklistItem>&) { return net::Outcome{}; }));
  EXPECT_FALSE(q.take());
  release = true;
  std::optional<WorklistQuery::Answer> a;
  // Polls up to 5000 times with a pause of at least 1 ms, so a lost answer fails the test after
  // some seconds instead of hanging it.
  for (int i = 0; i < 5000 && !a; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(1))) a = q.take();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->outcome.ok());
  ASSERT_EQ(a->items.size(), 1u);
  EXPECT_EQ(a->items[0].accession, "ACC123");
  // Taking the answer empties the query, which can then be started again.
  EXPECT_FALSE(q.take());

  // A failure comes back as the outcome, with no items.
  ASSERT_TRUE(q.start([](std::vector<net::WorklistItem>&) -> net::Outcome { throw std::runtime_error("boom"); }));
  // The polling loop runs only while this is empty; without the reset the first answer would be
  // checked again.
  a.reset();
  for (int i = 0; i < 5000 && !a; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(1))) a = q.take();
  ASSERT_TRUE(a);
  // The exception does not escape from the worker: it becomes a local fault whose text includes
  // the exception's message.
  EXPECT_EQ(a->outcome.fault, net::Fault::local);
  EXPECT_NE(a->outcome.text.find("boom"), std::string::npos);
}

}  // namespace
}  // namespace orvexa::records
