// The station edition's patient entry: the header it makes, its visits (the
// generated ID and the study they share), the recent patients, and the
// images orvexa-process makes from its headers.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "formats/uid.h"
#include "process/study.h"
#include "records/patient_entry.h"
#include "records/station_pick.h"
#include "support.h"

namespace orvexa::records {
namespace {

constexpr std::int64_t kNoon = 1783512000;  // 8 Jul 2026

// The generated ID of a visit begun at `t`, as the local clock reads it.
std::string anon_id(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "ANON-%Y%m%d-%H%M%S", &tm);
  return buf;
}

// The value of a header line, or "<none>".
std::string line_of(const std::string& header, const std::string& key) {
  const std::string head = key + "|";
  for (std::size_t at = 0; at < header.size();) {
    const std::size_t end = header.find("\r\n", at);
    const std::string line = header.substr(at, end - at);
    if (line.compare(0, head.size(), head) == 0) return line.substr(head.size());
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return "<none>";
}

// A station edition's window as the header sees it, with its patient entry.
struct Station {
  test::TempRoot root;
  StationSettings settings;
  std::string region = "Thorax VD";
  std::int64_t now = kNoon;
  PatientEntry entry{root.files()};
  StationPick pick{root.files()};
  Station() {
    root.files().make_folder("c:\\orvd\\header");
    root.files().make_folder("c:\\orvex");
    pick.attach(settings, {[this] { return region; }, [] { return "70"; }, [] { return "2.5"; }, {}, {}, {},
                           [] { return "Canine"; }});
    pick.wall_clock = [this] { return now; };
    entry.wall_clock = [this] { return now; };
    entry.inst_dir = [] { return std::string("c:\\orvex"); };
    pick.attach_entry(entry);
  }
  std::string header() { return root.files().read(kHeaderFile).value_or("none"); }
  std::string at(const std::string& key) { return line_of(header(), key); }
  void type(Patient p) {
    entry.edit(p);
    ASSERT_TRUE(pick.entry_changed());
  }
};

Patient who(std::string last, std::string first, std::string animal, std::string id) {
  Patient p;
  p.owner_last = std::move(last);
  p.owner_first = std::move(first);
  p.animal_name = std::move(animal);
  p.patient_id = std::move(id);
  return p;
}

net::WorklistItem step() {
  net::WorklistItem w;
  w.patient_name = "Smith^Rex";
  w.patient_id = "000001000004";
  w.species = "Feline";
  w.responsible_person = "Smith^John";
  w.accession = "ACC123";
  w.study_uid = "1.2.826.0.1.3680043.2.1125.1";
  w.referring_physician = "Doe^Jane";
  return w;
}

// What the operator types reaches the header as the worklist's values do:
// cleaned so no value splits or adds a line, and read back by the
// processing tool as the same patient. No field is required: without a
// patient ID the visit's generated one stands in, and an animal without a
// name leaves the description's middle empty.
TEST(PatientEntry, TypedPatientBecomesTheHeadersPatient) {
  const struct {
    Patient typed;
    const char* patname;
    std::string patid, animalid;  // as the header has them
    const char* animal;           // as the processing tool reads it back
  } cases[] = {
      {who("O'Brien", "Mary \"Mo\"", "Rex|Jr", "A|17"), "O'Brien^Mary \"Mo\"", "A/17", "", "Rex/Jr"},
      // A caret would end the owner's family name early: it is a blank.
      {who("Smith^Jones", "John", "Fido", ""), "Smith Jones^John", anon_id(kNoon), "", "Fido"},
      {who("M\xc3\xbcller", "J\xc3\xbcrgen", "B\xc3\xa4rli\r\nX", "000001000004"), "M\xc3\xbcller^J\xc3\xbcrgen",
       "000001", "000004", "B\xc3\xa4rli  X"},
      {who("Lee", "", "", " P-9 "), "Lee^", "P-9", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patname);
    Station st;
    st.type(c.typed);
    const std::string h = st.header();
    EXPECT_EQ(line_of(h, "patname"), c.patname) << h;
    EXPECT_EQ(line_of(h, "patid"), c.patid);
    EXPECT_EQ(line_of(h, "animalid"), c.animalid);
    const process::Study s = process::parse_study(h);
    EXPECT_EQ(s.animal_name, c.animal);
    EXPECT_EQ(s.species, "Canine");  // none typed: the chart's
    EXPECT_TRUE(s.receptor_from_image);
    EXPECT_EQ(formats::uid_fault(s.study_uid), "");
    EXPECT_EQ(formats::uid_fault(s.series_uid), "");
  }
  // The full form's fields, the birth date typed as month/day/year.
  Station st;
  Patient p{"Smith", "John", "Rex", "77", "Feline", "Maine Coon", "M", true, "", "Dr. Doe", "ACC9"};
  std::string why;
  EXPECT_FALSE(st.entry.apply_form(p, "13/45/2019", &why));
  EXPECT_NE(why.find("not a date"), std::string::npos);
  EXPECT_TRUE(st.entry.patient().owner_last.empty());  // nothing taken
  ASSERT_TRUE(st.entry.apply_form(p, "3/2/2019", &why));
  ASSERT_TRUE(st.pick.entry_changed());
  const process::Study s = process::parse_study(st.header());
  EXPECT_EQ(std::tie(s.species, s.breed, s.sex, s.neutered, s.dob, s.doctor, s.accession),
            std::tie("Feline", "Maine Coon", "M", "ALTERED", "20190302", "Dr. Doe", "ACC9"));
  EXPECT_EQ(st.entry.status(), "");
}

// One visit, one generated ID and one study; each region a series of its
// own. A new patient, "New Patient" and "New Study" each begin a visit.
TEST(PatientEntry, VisitKeepsItsIdAndStudyUntilThePatientChanges) {
  Station st;
  ASSERT_TRUE(st.pick.region_selected());
  const std::string first_id = st.at("patid"), first_study = st.at("studyuid"), thorax = st.at("seriesuid");
  EXPECT_EQ(first_id, anon_id(kNoon));
  EXPECT_NE(st.entry.status().find(first_id), std::string::npos);
  st.now += 95;
  st.region = "Skull";
  ASSERT_TRUE(st.pick.region_selected());
  EXPECT_EQ(st.at("patid"), first_id);
  EXPECT_EQ(st.at("studyuid"), first_study);
  EXPECT_NE(st.at("seriesuid"), thorax);
  st.region = "Thorax VD";
  ASSERT_TRUE(st.pick.region_selected());
  EXPECT_EQ(st.at("seriesuid"), thorax);  // the region's series again

  // New Patient: another generated ID and study, even within the same second.
  ASSERT_TRUE(st.pick.new_patient());
  const std::string second_id = st.at("patid"), second_study = st.at("studyuid");
  EXPECT_EQ(second_id, anon_id(st.now));
  EXPECT_NE(second_study, first_study);
  ASSERT_TRUE(st.pick.new_patient());
  EXPECT_NE(st.at("patid"), second_id);
  EXPECT_NE(st.at("studyuid"), second_study);

  // A patient typed: its own ID and a new study, kept while only other
  // fields change; New Study keeps the patient in a new one.
  st.type(who("Smith", "", "Rex", "P1"));
  const std::string p1_study = st.at("studyuid");
  EXPECT_EQ(st.at("patid"), "P1");
  EXPECT_EQ(st.entry.status(), "");
  Patient edited = st.entry.patient();
  edited.breed = "Beagle";
  edited.owner_last = "Smyth";
  st.type(edited);
  EXPECT_EQ(st.at("studyuid"), p1_study);
  ASSERT_TRUE(st.pick.new_study());
  EXPECT_EQ(st.at("patid"), "P1");
  EXPECT_NE(st.at("studyuid"), p1_study);
  const std::string p1_second = st.at("studyuid");
  edited.patient_id = "P2";
  st.type(edited);
  EXPECT_NE(st.at("studyuid"), p1_second);
  // Without an ID, the names are the patient.
  st.type(who("Lee", "", "Tom", ""));
  const std::string tom = st.at("studyuid");
  st.type(who("LEE", "Ann", " tom ", ""));
  EXPECT_EQ(st.at("studyuid"), tom);
  st.type(who("Lee", "", "Kitty", ""));
  EXPECT_NE(st.at("studyuid"), tom);
}

// A worklist step fills the entry; its study holds while the patient is the
// step's, and leaves with it.
TEST(PatientEntry, WorklistStepFillsTheEntryAndKeepsItsStudy) {
  Station st;
  ASSERT_TRUE(st.pick.pick(step()));
  EXPECT_TRUE(st.pick.picked());
  const Patient& p = st.entry.patient();
  EXPECT_EQ(std::tie(p.owner_last, p.owner_first, p.animal_name, p.patient_id, p.species, p.doctor, p.accession),
            std::tie("Smith", "John", "Rex", "000001000004", "Feline", "Doe^Jane", "ACC123"));
  EXPECT_EQ(st.at("studyuid"), "1.2.826.0.1.3680043.2.1125.1");
  EXPECT_EQ(st.at("accession"), "ACC123");
  EXPECT_EQ(st.at("patid") + "/" + st.at("animalid"), "000001/000004");
  Patient edited = p;
  edited.breed = "Siamese";
  st.type(edited);
  EXPECT_EQ(st.at("studyuid"), "1.2.826.0.1.3680043.2.1125.1");
  edited.patient_id = "OTHER";
  st.type(edited);
  EXPECT_FALSE(st.pick.picked());
  EXPECT_NE(st.at("studyuid"), "1.2.826.0.1.3680043.2.1125.1");
  EXPECT_EQ(formats::uid_fault(st.at("studyuid")), "");
  // A step whose study UID could name no folder gets the visit's own.
  net::WorklistItem bad = step();
  bad.study_uid = "../1.2";
  ASSERT_TRUE(st.pick.pick(bad));
  EXPECT_EQ(formats::uid_fault(st.at("studyuid")), "");
  // "No worklist study": the strip is empty, the images anonymous again.
  ASSERT_TRUE(st.pick.clear());
  EXPECT_EQ(st.entry.patient(), Patient{});
  EXPECT_EQ(st.at("patid").substr(0, 5), "ANON-");
  EXPECT_EQ(st.at("accession"), "<none>");
}

Patient numbered(int i) { return who("Owner" + std::to_string(i), "", "Pet", "ID" + std::to_string(i)); }

TEST(RecentPatients, NewestFirstWithoutDuplicatesAtMostFifty) {
  std::vector<Patient> list;
  for (int i = 0; i < 55; ++i) add_recent(list, numbered(i));
  ASSERT_EQ(list.size(), kRecentPatientsMax);
  EXPECT_EQ(list.front().patient_id, "ID54");
  EXPECT_EQ(list.back().patient_id, "ID5");
  // The same ID again moves to the head with its newer values.
  Patient again = numbered(30);
  again.animal_name = "Renamed";
  again.accession = "ACC1";
  add_recent(list, again);
  ASSERT_EQ(list.size(), kRecentPatientsMax);
  EXPECT_EQ(list.front().animal_name, "Renamed");
  EXPECT_EQ(list.front().accession, "");  // a study's, not the patient's
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Patient& p) { return p.patient_id == "ID30"; }), 1);
  // Without an ID, owner and animal name the patient, case ignored; an
  // entry naming nobody is not kept.
  add_recent(list, who("Lee", "", "Tom", ""));
  add_recent(list, who("LEE", "Ann", "tom", ""));
  Patient nobody;
  nobody.species = "Canine";
  add_recent(list, nobody);
  EXPECT_EQ(list.front().owner_first, "Ann");
  EXPECT_EQ(list[1].patient_id, "ID30");
}

TEST(RecentPatients, FileRoundTripAndDamagedFiles) {
  const std::vector<Patient> list = {
      {"M\xc3\xbcller", "J\xc3\xbcrgen", "B\xc3\xa4rli", "", "Canine", "Dachshund", "F", true, "20190302", "Dr. Doe", ""},
      who("O'Brien", "", "Rex \"Jr\"", "A|7"),
  };
  std::string why;
  const auto back = parse_recent(recent_text(list), &why);
  ASSERT_TRUE(back) << why;
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0], list[0]);
  EXPECT_EQ((*back)[1].patient_id, "A/7");  // cleaned as a header value: "|" would split the fields
  EXPECT_EQ((*back)[1].animal_name, "Rex \"Jr\"");

  const struct {
    const char* text;
    const char* why;
  } damaged[] = {
      {"ID1|Smith|John|Rex\r\n", "4 fields"},
      {"ID1|Sm\xff|John|Rex|||M|N||\r\n", "UTF-8"},
      {"ID1|Smith|John|Rex|||X|N||\r\n", "sex"},
      {"ID1|Smith|John|Rex|||M|yes||\r\n", "neutered"},
      {"ID1|Smith|John|Rex|||M|N|3/2/2019|\r\n", "birth date"},
      {"|||||||N||\r\n", "names no patient"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.text);
    why.clear();
    EXPECT_FALSE(parse_recent(d.text, &why));
    EXPECT_NE(why.find(d.why), std::string::npos) << why;
  }

  // Through the entry: remembered patients are in the file for the next
  // start; a damaged file is an empty list and a notice, and is replaced by
  // the next patient's list.
  test::TempRoot root;
  root.files().make_folder("c:\\orvex");
  const auto entry = [&] {
    auto e = std::make_unique<PatientEntry>(root.files());
    e->inst_dir = [] { return std::string("c:\\orvex"); };
    return e;
  };
  auto first = entry();
  EXPECT_TRUE(first->recent().empty());
  EXPECT_EQ(first->notice(), "");  // no file yet: the first day
  first->edit(list[0]);
  first->remember();
  first->edit(list[1]);
  first->remember();
  ASSERT_EQ(entry()->recent().size(), 2u);
  EXPECT_EQ(entry()->recent()[0].owner_last, "O'Brien");
  root.put("c:\\orvex\\recent_patients.txt", "garbage without fields\r\n");
  auto damaged_entry = entry();
  EXPECT_TRUE(damaged_entry->recent().empty());
  EXPECT_NE(damaged_entry->notice().find("damaged"), std::string::npos) << damaged_entry->notice();
  damaged_entry->edit(list[0]);
  damaged_entry->remember();
  EXPECT_EQ(damaged_entry->notice(), "");
  ASSERT_EQ(entry()->recent().size(), 1u);
  // A recent patient picked is the entry again.
  auto picker = entry();
  picker->pick_recent(0);
  EXPECT_EQ(picker->patient().owner_last, "M\xc3\xbcller");
}

#ifdef ORVEXA_PROCESS_BIN
std::string run(const std::string& cmd) {
  const std::string out = ::testing::TempDir() + "patient-entry-run.txt";
  const int s = std::system((cmd + " >" + out + " 2>&1").c_str());
  std::ifstream f(out, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(f), {}};
  if (!WIFEXITED(s) || WEXITSTATUS(s) != 0) text = "<failed " + std::to_string(s) + "> " + text;
  return text;
}

// A tag's value as dcmdump prints it.
std::string dumped(const std::string& file, const char* tag) {
  const std::string text = run("dcmdump +P " + std::string(tag) + " " + file);
  const std::size_t at = text.find(std::string("(") + tag + ")");
  if (at == std::string::npos) return "<absent> " + text;
  const std::size_t open = text.find('[', at), end = text.find('\n', at);
  if (open == std::string::npos || open > end) return "";
  return text.substr(open + 1, text.find(']', open) - open - 1);
}

// Two images of an anonymous visit, as the station's scripts hand them to
// orvexa-process with the header: one patient (the generated ID), one
// study, a series per region, valid objects. The next patient's image is
// in a study of its own.
TEST(PatientEntry, ImagesOfAVisitShareTheGeneratedPatientAndStudy) {
  Station st;
  st.settings.cr_present = true;  // the header says CR; the panel's images stay DX
  const std::filesystem::path in = st.root.dir() / "in", out = st.root.dir() / "out";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  const auto image = [&](const std::string& name) {
    std::string drim = "DRIM";
    for (std::uint32_t v : {24u, 16u, 16u})
      for (int b = 0; b < 4; ++b) drim += static_cast<char>((v >> (8 * b)) & 0xFF);
    for (int i = 0; i < 24 * 16; ++i) drim += {static_cast<char>(i * 7), static_cast<char>(i / 3)};
    std::ofstream(in / (name + ".img"), std::ios::binary) << drim;
    const std::string header = st.root.paths().host(kHeaderFile).string();
    const std::string r = run(std::string(ORVEXA_PROCESS_BIN) + " --in-dir " + in.string() + " --out-dir " +
                              out.string() + " --result dcm --header " + header + " " + name +
                              "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0");
    EXPECT_EQ(r.find("<failed"), std::string::npos) << r;
    return (out / (name + ".dcm")).string();
  };
  ASSERT_TRUE(st.pick.region_selected());
  const std::string visit = st.at("studyuid");
  const std::string a = image("FIRST");
  st.region = "Abdomen";
  ASSERT_TRUE(st.pick.region_selected());
  const std::string b = image("SECOND");
  ASSERT_TRUE(st.pick.new_patient());
  const std::string c = image("THIRD");

  const std::string id = anon_id(kNoon);
  for (const std::string& f : {a, b}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(dumped(f, "0010,0020"), id);
    EXPECT_EQ(dumped(f, "0020,000d"), visit);
    EXPECT_EQ(dumped(f, "0008,0060"), "DX");  // the panel's, not the header's
    const std::string findings = run("dciodvfy " + f);
    for (const char* bad : {"Error", "Warning", "<failed"})
      EXPECT_EQ(findings.find(bad), std::string::npos) << findings;
  }
  EXPECT_NE(dumped(a, "0020,000e"), dumped(b, "0020,000e"));
  EXPECT_NE(dumped(c, "0010,0020"), id);
  EXPECT_EQ(dumped(c, "0010,0020").substr(0, 5), "ANON-");
  EXPECT_NE(dumped(c, "0020,000d"), dumped(a, "0020,000d"));
}
#endif

}  // namespace
}  // namespace orvexa::records
