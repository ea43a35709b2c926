// The export window over a file store on a temporary root: the study list
// read from description files another program wrote, the staging folder's
// cleaning, the copies (never over a file, never half), the JPEG
// conversions' names and arguments and the disc started after them; and the
// viewer filter files written from a small chart.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "chart/chart_tables.h"
#include "chart/tables.h"
#include "platform/desktop.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "records/cc_filters.h"
#include "records/makecd.h"
#include "station/fakes.h"

namespace orvexa::records {
namespace {

// The filter files made as the setup window makes them: a failure is shown.
bool create_shown(chart::ChartTables& tables, const Files& files, Dialogs& dialogs, const std::string& inst_dir) {
  // A failure whose text is empty returns false with no dialog, so a caller that needs to know why
  // must look at the transcript and not at the result alone.
  const Status st = create_cc_filters(tables, files, inst_dir);
  if (!st && !st.text.empty()) dialogs.show_message(st.text);
  return st.ok();
}

// One line of the viewer's description file with the four values.
std::string xml_line(const std::string& id, const std::string& date, const std::string& time, const std::string& desc) {
  // The four attributes stand on one line because the reader judges a study line by line. Nothing
  // is escaped here, so a test that wants "&" in the description passes "&amp;amp;" as "&amp;"
  // itself.
  return "<Attribute Tag=\"00100020\" VR=\"LO\">" + id + "</Attribute><Attribute Tag=\"00080020\" VR=\"DA\">" + date +
         "</Attribute><Attribute Tag=\"00080030\" VR=\"TM\">" + time +
         "</Attribute><Attribute Tag=\"00081030\" VR=\"LO\">" + desc + "</Attribute>";
}

// An empty optional means the line is no study of this owner, while text with empty parts, such as
// "// : ", is still listed. Traced for the usual line: "20100910" is cut by position into year
// 2010, month 09 and day 10, and "124233.5" gives 12:42 with the seconds dropped. A value cut
// short fills the leading parts first, so "2010" alone shows as "//2010". Control bytes each
// become one space, which keeps the later positions where they were.
TEST(StudyList, OneLineGivesTheStudyOfTheOwner) {
  // The element is called "x" to show that the match rests on the Tag and VR attributes and not on
  // the element's name.
  const std::string pid = "<x Tag=\"00100020\" VR=\"LO\">";
  struct Case {
    const char* what;
    std::string line;
    // The unterminated description is cut after 35 characters: the 26 letters and then the digits
    // 0 to 8.
    std::optional<std::string> shown;
  } cases[] = {
      {"the usual line", xml_line("000001", "20100910", "124233.5", "Skull"), "09/10/2010 12:42 Skull"},
      {"20 characters of description",
       xml_line("000001", "20100910", "124233", "Thorax lateral right"), "09/10/2010 12:42 Thorax lateral right"},
      {"an owner ID that begins a longer patient ID",
       xml_line("000001000004", "20100910", "124233", "Skull"), "09/10/2010 12:42 Skull"},
      {"another owner", xml_line("000002", "20100910", "124233", "Skull"), std::nullopt},
      {"an ID shorter than six", xml_line("00001", "20100910", "124233", "Skull"), std::nullopt},
      {"the ID marker at the end of the line", pid + "0000", std::nullopt},
      {"no markers at all", "<Instance File=\"x.dcm\"/>", std::nullopt},
      {"the other markers missing", pid + "000001</x>", "// : "},
      {"a date cut by the line's end", pid + "000001 <d Tag=\"00080020\" VR=\"DA\">2010", "//2010 : "},
      {"a time cut by the line's end", pid + "000001 <d Tag=\"00080030\" VR=\"TM\">12", "// 12: "},
      {"a description that ends at once", xml_line("000001", "20100910", "124233", ""), "09/10/2010 12:42 "},
      {"a description of more than 35 characters without its end",
       pid + "000001 Tag=\"00080020\" VR=\"DA\">20100910 Tag=\"00080030\" VR=\"TM\">124233 Tag=\"00081030\" VR=\"LO\">"
             "abcdefghijklmnopqrstuvwxyz0123456789XYZ",
       "09/10/2010 12:42 abcdefghijklmnopqrstuvwxyz012345678"},
      {"escaped XML", xml_line("000001", "20100910", "124233", "Dog:Rex &amp; &lt;Jr&gt;"),
       "09/10/2010 12:42 Dog:Rex & <Jr>"},
      {"binary bytes", xml_line("000001", "2010\x01\x02" "10", "12\x7f" "4", std::string("A\0B\tC", 5)),
       "  /10/2010 12: 4 A B C"},
  };
  for (const Case& c : cases) {
    // The owner passed is the six-digit ID. It is compared with the first six characters of the
    // patient ID, which is why "000001000004" belongs to "000001" and "00001" to nobody.
    EXPECT_EQ(study_text(c.line, "000001"), c.shown) << c.what;
  }
}

// Splitting has to come before the search for markers. If values could run over a line end, a
// study with a cut line would borrow text from its neighbour and be listed with a wrong
// description.
TEST(StudyList, LinesEndAnyWayAndNoneIsReadPastItsEnd) {
  const std::string a = xml_line("000001", "20100910", "124233", "Skull");
  const std::string b = xml_line("000001", "20110102", "080500", "Thorax");
  // CR LF, LF and a lone CR all end a line; values never run into the next line.
  EXPECT_EQ(studies_in(a + "\r\n" + b + "\n" + a + "\r" + b, "000001"),
            (std::vector<std::string>{"09/10/2010 12:42 Skull", "01/02/2011 08:05 Thorax", "09/10/2010 12:42 Skull",
                                      "01/02/2011 08:05 Thorax"}));
  // A marker at the very end of a line takes nothing of the next one.
  const std::string cut = "x Tag=\"00100020\" VR=\"LO\">000001 Tag=\"00081030\" VR=\"LO\">";
  // The description marker is the last thing on its line, so the description is empty although
  // "Rest</" follows directly after the line feed.
  EXPECT_EQ(studies_in(cut + "\n" + "Rest</", "000001"), std::vector<std::string>{"// : "});
  // A huge line is looked at in its first part only.
  EXPECT_EQ(studies_in(a + std::string(kMaxLine, 'x') + "\n" + b, "000001").size(), 2u);
  // The filler alone fills the part that is looked at, so the good study behind it is not found.
  // In the case above the study stands before the filler and is found, and the line after the huge
  // one is still read as its own.
  EXPECT_TRUE(studies_in(std::string(kMaxLine, 'x') + a, "000001").empty());
  // Binary content with NULs.
  std::string junk(4096, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, so the 4096 bytes
  // hold each value 16 times, CR, LF and NUL included.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 7);
  EXPECT_TRUE(studies_in(junk, "000001").empty());
}

// The image name becomes part of a path and of a quoted argument, so slashes, colons and
// backslashes turn into dots and double quotes into single ones. "..\..\x" therefore ends as six
// dots and an x. The first image of a study gets no number; the later ones get ".1", ".2" and so
// on.
TEST(JpegNames, ThePartsOfAnImageNameAndItsArgument) {
  EXPECT_EQ(jpeg_image_name("09/10/2010 12:42 Skull", 0), "09.10.2010 12.42 Skull");
  EXPECT_EQ(jpeg_image_name("09/10/2010 12:42 Skull", 1), "09.10.2010 12.42 Skull.1");
  EXPECT_EQ(jpeg_image_name("09/10/2010 12:42 Dog:Rex", 12), "09.10.2010 12.42 Dog.Rex.12");
  // Nothing in a description makes it a path or more than one argument.
  EXPECT_EQ(jpeg_image_name("01/02/2011 08:05 Rex \"Jr\" ..\\..\\x", 0), "01.02.2011 08.05 Rex 'Jr' ......x");

  // The script receives source and target as one argument: the two paths are joined by two
  // underscores, the backslashes are doubled and quotes are put around the whole. In the C++
  // literal a doubled backslash is written as four.
  EXPECT_EQ(jpeg_argument("c:\\store\\s1\\A.dcm", "C:\\ToBurn\\", "09.10.2010 12.42 Skull"),
            "\"c:\\\\store\\\\s1\\\\A.dcm__C:\\\\ToBurn\\\\09.10.2010 12.42 Skull\"");
  // The description carries a quote, an ampersand, a semicolon and a final backslash. A backslash
  // left at the end would escape the closing quote and let the argument run on, so the split
  // further down is the real check.
  const auto arg = jpeg_argument("c:\\store\\s 1\\A.dcm", "E:\\my exports\\",
                                 jpeg_image_name("01/02/2011 08:05 a \"b\" & c; rm -rf \\", 0));
  ASSERT_TRUE(arg);
  EXPECT_EQ(split_command_line(*arg).size(), 1u) << *arg;
  // A source path cannot be renamed like a description, because it must still open the file. A
  // quote in it therefore gives an empty optional instead of an altered path.
  EXPECT_FALSE(jpeg_argument("c:\\store\\s\"1\\A.dcm", "C:\\ToBurn\\", "x"));

  // Number 1 stands for the name as it is; from 2 on the number goes before the extension. A
  // leading dot does not start an extension, so ".hidden" gets its number at the end.
  EXPECT_EQ(collision_name("IMAGE1.dcm", 1), "IMAGE1.dcm");
  EXPECT_EQ(collision_name("IMAGE1.dcm", 2), "IMAGE1 (2).dcm");
  EXPECT_EQ(collision_name(".hidden", 3), ".hidden (3)");
}

// The form is told nothing of this path by the tests, so it has to stay equal to the folder the
// form looks in; otherwise the lists would simply come out empty.
constexpr const char* kStore = "c:\\Program Files\\ClearCanvas\\ClearCanvas Workstation\\filestore";

// Members are built in the order they are declared, and that order matters: services is made from
// the members above it, and fm from services. googletest makes a new fixture for each test, so no
// files, messages or started processes carry over from one to the next.
struct Export : ::testing::Test {
  test::TempRoot root;
  test::RecordingProcesses processes;
  VirtualClock clock;
  // The transcript collects what the operator is shown. Tests clear it before a second export so
  // that the indexes 0 and 1 refer to that export's messages.
  ScriptedDialogs dialogs;
  NoDesktop desktop;
  RecordingThemes themes;
  Silence sound;
  Services services{root.files(), processes, clock, dialogs, desktop, themes, sound};
  Tfm_export fm{services};

  // Each file's content names its own folder and file, so a copy can be traced to its source even
  // after it was renamed. Studies must be put in place before show(), which is when the list is
  // built.
  void study(const std::string& folder, const std::string& xml, const std::vector<std::string>& files = {}) {
    root.put(std::string(kStore) + "\\" + folder + "\\studyXml.xml", xml);
    for (const auto& f : files) root.put(std::string(kStore) + "\\" + folder + "\\" + f, "DICM " + folder + "/" + f);
  }
  void show(const std::string& owner = "000001") {
    // The owner is set before FormShow because both the caption and the choice of studies are made
    // from it there.
    fm.owner = {owner, "Smith", "John"};
    fm.FormShow();
  }
  // Folders are returned as well as files, and in the order the listing gives them; the expected
  // vectors depend on both.
  std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : root.files().list(folder)) out.push_back(e.name);
    return out;
  }
  // Runs the timer until the conversions ended.
  void finish() {
    // Conversions go on only as the clock is moved, so the test has to drive it. The limit of 100
    // steps turns a conversion that never ends into a failed expectation instead of an endless
    // loop.
    for (int i = 0; i < 100 && fm.converting(); ++i) clock.advance(200);
  }
};

// The study folders are created out of order to show that the list follows the folder names and
// not the order of creation. A-study holds lines of two owners, so the same folder appears once
// for "000001" and again for "000002".
TEST_F(Export, TheListHoldsTheOwnersStudiesInFolderOrderAndTheStagingFolderLosesItsDicomFiles) {
  study("b-study", "<?xml?>\r\n" + xml_line("000001000004", "20110102", "080500", "Thorax") + "\r\n");
  study("A-study", xml_line("000001000002", "20100910", "124233", "Skull") + "\n" +
                       xml_line("000002000001", "20100910", "124233", "Other owner"));
  study("c-other", xml_line("000002000003", "20100910", "124233", "Pelvis"));
  root.put(std::string(kStore) + "\\d-none\\image.dcm", "DICM");      // no description file: skipped
  root.put(std::string(kStore) + "\\loose-file.txt", "not a study");  // not a folder
  // A description file that is a FIFO is not waited on.
  root.files().make_folder(std::string(kStore) + "\\e-fifo");
  // mkfifo needs the real path, hence the call to host(). Opening a FIFO for reading normally
  // blocks until somebody writes to it, so a reader that did not check the file's kind would hang
  // here.
  ASSERT_EQ(::mkfifo(root.paths().host(std::string(kStore) + "\\e-fifo\\studyXml.xml").c_str(), 0600), 0);
  for (const char* f : {"c:\\toburn\\x.dcm", "c:\\toburn\\y.DCM", "c:\\toburn\\zdcm", "c:\\toburn\\k.jpg",
                        "c:\\toburn\\burncd.bat", "c:\\toburn\\keep.dcm\\inner.txt"})
    root.put(f, "x");

  show();
  EXPECT_EQ(fm.la_owner.caption, "000001 Smith, John");
  EXPECT_EQ(fm.li_files.items, (std::vector<std::string>{"09/10/2010 12:42 Skull", "01/02/2011 08:05 Thorax"}));
  ASSERT_EQ(fm.studies.size(), 2u);
  EXPECT_EQ(fm.studies[0].folder, "A-study");
  EXPECT_EQ(fm.studies[1].folder, "b-study");
  // The two lists run in parallel: entry i of the items, of the selection and of studies is the
  // same study.
  EXPECT_EQ(fm.li_files.selected, (std::vector<bool>{false, false}));
  // Files ending in "dcm" go; folders and other files stay.
  EXPECT_EQ(names("c:\\toburn"), (std::vector<std::string>{"burncd.bat", "k.jpg", "keep.dcm"}));
  // Folders without a readable description are skipped silently; the operator gets no message for
  // them.
  EXPECT_TRUE(dialogs.transcript.empty());

  fm.bu_selectallClick();
  EXPECT_EQ(fm.li_files.selected, (std::vector<bool>{true, true}));
  // This button is the counterpart of bu_selectallClick and clears the whole selection.
  fm.ColorButton3Click();
  EXPECT_EQ(fm.li_files.selected, (std::vector<bool>{false, false}));

  // Shown again for another owner, the list is built anew.
  show("000002");
  EXPECT_EQ(fm.li_files.items, (std::vector<std::string>{"09/10/2010 12:42 Other owner", "09/10/2010 12:42 Pelvis"}));
}

// An empty selection is not an error on a disc export: nothing is copied, the click still returns
// true and the disc program is started with what the staging folder holds.
TEST_F(Export, NoFileStoreGivesAnEmptyListAndTheDiscIsStillStarted) {
  show();
  EXPECT_TRUE(fm.li_files.items.empty());
  EXPECT_TRUE(fm.bu_makecdClick());
  EXPECT_EQ(processes.log, std::vector<std::string>{"\\toburn\\burncd.bat||"});
}

// image3.dicom is there to be left out, since its name does not end in "dcm". The numbering starts
// afresh with each study, so s2's image has no number although two images were converted before
// it.
TEST_F(Export, JpegToDiscConvertsEachStudysImagesThenStartsTheDisc) {
  study("s1", xml_line("000001", "20100910", "124233", "Skull"), {"IMAGE1.dcm", "image2.DCM", "image3.dicom"});
  study("s2", xml_line("000001", "20110102", "080500", "Thorax"), {"a.dcm"});
  // The ".dcm" file already goes when the window is shown, so it is the old JPEG that proves the
  // second, fuller cleaning at the click. Left behind, it would end up on the new disc.
  root.put("C:\\ToBurn\\old.jpg", "old");
  root.put("C:\\ToBurn\\old.dcm", "old");
  show();
  fm.bu_selectallClick();
  fm.rb_jpegClick();
  // True means here that the conversions were started, not that they succeeded; their outcome is
  // known only after the timer has run.
  ASSERT_TRUE(fm.bu_makecdClick());
  EXPECT_EQ(names("C:\\ToBurn"), std::vector<std::string>{});  // cleaned before the export
  // The button stays disabled while conversions run, so a second export cannot clean or fill the
  // same staging folder in the middle of the first.
  EXPECT_FALSE(fm.bu_makecd.enabled);
  finish();
  const std::string src = "c:\\\\Program Files\\\\ClearCanvas\\\\ClearCanvas Workstation\\\\filestore\\\\";
  // The quote at the end belongs to the argument: it opens there, and the closing one stands at
  // the end of each expected entry.
  const std::string script = "C:\\Program Files\\ImageJ\\ij_2jpg.bat|\"";
  // The order is part of the check. The disc program must come last, because a disc started
  // earlier would miss images still being converted.
  EXPECT_EQ(processes.log,
            (std::vector<std::string>{
                script + src + "s1\\\\IMAGE1.dcm__C:\\\\ToBurn\\\\09.10.2010 12.42 Skull\"|",
                script + src + "s1\\\\image2.DCM__C:\\\\ToBurn\\\\09.10.2010 12.42 Skull.1\"|",
                script + src + "s2\\\\a.dcm__C:\\\\ToBurn\\\\01.02.2011 08.05 Thorax\"|",
                "\\toburn\\burncd.bat||",
            }));
  EXPECT_TRUE(fm.bu_makecd.enabled);
  EXPECT_TRUE(dialogs.transcript.empty());
}

TEST_F(Export, AFailedConversionIsToldAndNoDiscIsMade) {
  study("s1", xml_line("000001", "20100910", "124233", "Skull"), {"a.dcm", "b.dcm"});
  // The status is set for the script and not for one run, so both images fail. Both failures are
  // gathered into a single message, which is why one transcript entry is expected below.
  processes.exit_status[kJpegScript] = 3;
  show();
  // The selection has an element only after show() has filled the list, so this line cannot move
  // above it.
  fm.li_files.selected[0] = true;
  fm.rb_jpegClick();
  // The click still returns true, because the script's status arrives later than the click ends.
  ASSERT_TRUE(fm.bu_makecdClick());
  finish();
  EXPECT_EQ(processes.log.size(), 2u);  // both tried, no disc
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("09.10.2010 12.42 Skull.1 (status 3)"), std::string::npos)
      << dialogs.transcript[0];
  EXPECT_NE(dialogs.transcript[0].find("The disc was not made."), std::string::npos);
}

// The quote in the folder name makes jpeg_argument give no value. The arguments have to be known
// to be good before the first start, or an export would stop halfway with some images converted.
TEST_F(Export, ANameNoArgumentCanCarryStopsTheExportBeforeAnythingStarts) {
  study("s\"1", xml_line("000001", "20100910", "124233", "Skull"), {"a.dcm"});
  show();
  fm.bu_selectallClick();
  fm.rb_jpegClick();
  // Unlike a failed conversion, this is found during the click itself, so the click returns false
  // and there is nothing to wait for.
  EXPECT_FALSE(fm.bu_makecdClick());
  EXPECT_TRUE(processes.log.empty());
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("s\"1\\a.dcm"), std::string::npos) << dialogs.transcript[0];
}

// The existing IMAGE1.dcm forces the second name from collision_name. The contents are compared as
// well as the names, since a right set of names could still hide an overwritten original.
TEST_F(Export, DicomToAFolderCopiesWholeFilesAndNeverOverwrites) {
  study("s1", xml_line("000001", "20100910", "124233", "Skull"), {"IMAGE1.dcm", "image2.DCM", "image3.dicom"});
  root.put("E:\\Export\\IMAGE1.dcm", "the practice's own file");
  show();
  fm.bu_selectallClick();
  fm.rb_tohdClick();
  // The folder box can be edited only while the hard disk is the target; choosing the disc again
  // disables it.
  EXPECT_TRUE(fm.ed_exdir.enabled);
  fm.db_openClose(std::string("E:\\Export"));
  // The chosen folder gets a trailing backslash. A typed folder may lack it, as "E:\full" and
  // "E:\Export" do in later tests.
  EXPECT_EQ(fm.ed_exdir.text, "E:\\Export\\");
  fm.db_openClose(std::nullopt);  // cancelled: the box keeps the folder
  EXPECT_EQ(fm.ed_exdir.text, "E:\\Export\\");
  ASSERT_TRUE(fm.bu_makecdClick());
  EXPECT_EQ(names("E:\\Export"), (std::vector<std::string>{"IMAGE1 (2).dcm", "IMAGE1.dcm", "image2.DCM"}));
  EXPECT_EQ(root.get("E:\\Export\\IMAGE1.dcm"), "the practice's own file");
  EXPECT_EQ(root.get("E:\\Export\\IMAGE1 (2).dcm"), "DICM s1/IMAGE1.dcm");
  EXPECT_TRUE(processes.log.empty());  // no disc for a folder
  EXPECT_TRUE(dialogs.transcript.empty());
  fm.rb_tocdClick();
  EXPECT_FALSE(fm.ed_exdir.enabled);
}

TEST_F(Export, AFolderThatIsNotThereOrACopyThatFailsIsToldAndLeavesNoPartFile) {
  study("s1", xml_line("000001", "20100910", "124233", "Skull"), {"a.dcm"});
  show();
  fm.bu_selectallClick();
  fm.rb_tohdClick();
  // Setting the text directly stands for a folder typed by hand, which does not pass through the
  // folder dialog.
  fm.ed_exdir.text = "E:\\missing\\";
  EXPECT_FALSE(fm.bu_makecdClick());
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("E:\\missing\\ does not exist"), std::string::npos) << dialogs.transcript[0];
  // A missing folder is reported and not created, so a mistyped path leaves nothing behind.
  EXPECT_FALSE(root.files().exists("E:\\missing"));

  // The second file of the study cannot be read (a FIFO): the first is
  // whole, the second absent, no temporary left, the operator told; on a
  // disc export the disc is not started.
  const std::string fifo = std::string(kStore) + "\\s1\\b.dcm";
  // The FIFO is added after the window was shown. The export still meets it, so the study's files
  // are listed at the time of the export and not taken from the list.
  ASSERT_EQ(::mkfifo(root.paths().host(fifo).c_str(), 0600), 0);
  dialogs.transcript.clear();
  fm.rb_tocdClick();
  EXPECT_FALSE(fm.bu_makecdClick());
  EXPECT_EQ(names("C:\\ToBurn"), std::vector<std::string>{"a.dcm"});
  // A failed copy gives two messages: one that names the file, then a summary with the number of
  // files that did arrive.
  ASSERT_EQ(dialogs.transcript.size(), 2u);
  EXPECT_NE(dialogs.transcript[0].find("b.dcm"), std::string::npos) << dialogs.transcript[0];
  EXPECT_NE(dialogs.transcript[1].find("1 file(s) were exported"), std::string::npos) << dialogs.transcript[1];
  EXPECT_NE(dialogs.transcript[1].find("The disc was not made."), std::string::npos);
  EXPECT_TRUE(processes.log.empty());

  // A target that cannot take the copy (here a folder stands where the copy
  // is built): told, and the folder holds no file that looks exported.
  root.files().remove(fifo);
  // The name has to match the temporary one the export uses for a.dcm. With a different name the
  // copy would succeed and the expectations below would fail.
  root.files().make_folder("E:\\full\\.orvexa-a.dcm.part");
  dialogs.transcript.clear();
  fm.rb_tohdClick();
  fm.ed_exdir.text = "E:\\full";
  EXPECT_FALSE(fm.bu_makecdClick());
  // The remaining entry is the blocking folder itself, which the export did not remove; a.dcm must
  // not be there.
  EXPECT_EQ(names("E:\\full"), std::vector<std::string>{".orvexa-a.dcm.part"});
  ASSERT_EQ(dialogs.transcript.size(), 2u);
  EXPECT_NE(dialogs.transcript[0].find("a.dcm could not be exported"), std::string::npos) << dialogs.transcript[0];
  EXPECT_NE(dialogs.transcript[1].find("0 file(s) were exported"), std::string::npos) << dialogs.transcript[1];
}

// The store is not the station's: a study folder that is a link (to another
// practice's data, say) is passed over with a note and never read, and one
// replaced by a link after the list was made is refused at the export, with
// nothing copied from where it points.
TEST_F(Export, AStudyFolderThatIsALinkIsNeitherListedNorCopiedFrom) {
  study("s1", xml_line("000001", "20100910", "124233", "Skull"), {"a.dcm"});
  // The foreign study carries the same owner ID on purpose. With another ID it would be missing
  // from the list anyway, and the test would not show that the link is the reason.
  root.put("D:\\elsewhere\\studyXml.xml", xml_line("000001", "20120101", "101010", "Foreign"));
  root.put("D:\\elsewhere\\secret.dcm", "someone else's");
  const auto elsewhere = root.paths().host("D:\\elsewhere");
  ASSERT_TRUE(root.files().link_to(std::string(kStore) + "\\s2", elsewhere));
  show();
  EXPECT_EQ(fm.li_files.items, std::vector<std::string>{"09/10/2010 12:42 Skull"});
  EXPECT_EQ(fm.la_status.caption,
            "1 link(s) in the file store passed over: a study folder must be a folder itself, not a link.");

  // The real folder is moved away and a link takes its name while the form still lists s1. The
  // check at list time is therefore not enough, and the export has to look at the folder again.
  std::filesystem::rename(root.paths().host(std::string(kStore) + "\\s1"), root.paths().host("D:\\s1-moved"));
  ASSERT_TRUE(root.files().link_to(std::string(kStore) + "\\s1", elsewhere));
  // The target must exist, or the export would stop at the missing folder before it reached the
  // link.
  root.files().make_folder("E:\\Export");
  fm.bu_selectallClick();
  fm.rb_tohdClick();
  fm.ed_exdir.text = "E:\\Export";
  // The DICOM round comes first because DICOM is the form's starting choice and the JPEG button is
  // pressed only in the second round. In both rounds the click fails at once and no script is
  // started.
  for (bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "jpeg" : "dicom");
    if (jpeg) fm.rb_jpegClick();
    dialogs.transcript.clear();
    EXPECT_FALSE(fm.bu_makecdClick());
    EXPECT_EQ(names("E:\\Export"), std::vector<std::string>{});
    EXPECT_TRUE(processes.log.empty());
    ASSERT_EQ(dialogs.transcript.size(), 2u);
    EXPECT_NE(dialogs.transcript[0].find("filestore\\s1\". It is a link, not a folder; it is not followed."),
              std::string::npos)
        << dialogs.transcript[0];
    EXPECT_NE(dialogs.transcript[1].find("0 file(s) were exported"), std::string::npos) << dialogs.transcript[1];
  }
}

// ---- viewer filter files ----

struct CcFilters : ::testing::Test {
  test::TempRoot root;
  ScriptedDialogs dialogs;
  // The tables work on the root's files, so root has to be declared before them. The callback
  // ignores the number it is given.
  chart::ChartTables tables{root.files(), Edition::records, [](int) {}};
  const std::string user = "c:\\vaziriz\\amy";

  // The tables are written to disk through the real path first and opened last, so that the opened
  // tables already contain the rows.
  void SetUp() override {
    const auto folder = root.paths().host(user);
    std::filesystem::create_directories(folder);
    chart::create_chart_tables(folder, Edition::records);
    using test::Row;
    // Lizard gets neither regions nor techniques here, and the expected files show that such a
    // species is given no [TYPE] block.
    test::add_rows(folder, "SPECIES",
                   {Row{{{"SPECIES", "Canine"}, {"SP_ORDER", "01"}}}, Row{{{"SPECIES", "Rabbit"}, {"SP_ORDER", "02"}}},
                    Row{{{"SPECIES", "Lizard"}, {"SP_ORDER", "03"}}}});
    // Regions are spelled "Thorax" while the technique rows say "THORAX"; the two have to be
    // matched without regard to case.
    test::add_rows(folder, "REGIONS",
                   {Row{{{"SPECIES", "Canine"}, {"REGION", "Thorax"}, {"RE_ORDER", "01"}}},
                    Row{{{"SPECIES", "Canine"}, {"REGION", "Skull"}, {"RE_ORDER", "02"}}},
                    Row{{{"SPECIES", "Rabbit"}, {"REGION", "Abdomen"}, {"RE_ORDER", "01"}}},
                    Row{{{"SPECIES", "Rabbit"}, {"REGION", "Pelvis"}, {"RE_ORDER", "02"}}}});
    std::vector<Row> tech;
    // MULT is the row's own position, so the "multiply" value in a filter file tells directly
    // which row was picked. The "0" put before the order number keeps it at two digits only up to
    // nine rows.
    const auto rows = [&](const char* species, const char* region, int n) {
      for (int i = 1; i <= n; ++i)
        tech.push_back(Row{{{"SPECIES", species}, {"REGION", region}, {"SIZE", std::to_string(i * 2)},
                            {"TE_ORDER", "0" + std::to_string(i)}, {"MULT", std::to_string(i)}, {"DIVIDE", "2"},
                            {"USM_RAD", "20"}, {"USM_MASK", ".5"}, {"MED_RAD", ".5"}, {"EQUAL", "OFF"},
                            {"NORMAL", "ON"}, {"NORM_SAT", "10"}, {"OUTL_RAD", ".9"}, {"OUTL_THR", "100"},
                            {"OUTL_BORD", "Bright"}, {"DESPECK", "N"}}});
    };
    // The counts 1, 2, 5 and 8 are also cases of size_class_rows, which makes the picks
    // predictable: the 5 abdomen rows give rows 2, 4 and 5 for small, medium and large. Together
    // they are 16 rows.
    rows("CANINE", "THORAX", 1);
    rows("CANINE", "SKULL", 2);
    rows("RABBIT", "ABDOMEN", 5);
    rows("RABBIT", "PELVIS", 8);
    test::add_rows(folder, "TECH", tech);
    tables.open(user);
  }
  // Apart from the region and the multiplier, these values repeat those of the technique rows in
  // SetUp, so a change to one needs the same change in the other.
  static std::string block(const char* region, int mult) {
    return std::string("[") + region + "]\r\nmultiply:" + std::to_string(mult) +
           "\r\ndivide:2\r\nusm_radius:20\r\nusm_mask:.5\r\nmedian_radius:.5\r\nequalize:OFF\r\nnormalize:ON\r\n"
           "norm_sat:10\r\noutl_rad:.9\r\noutl_thr:100\r\noutl_bord:Bright\r\ndespeck:N\r\n";
  }
};

// The three numbers are row positions counted from 1, for small, medium and large. The results fit
// a step of a third of the count, rounded and at least 1, with its multiples held to the count: 8
// rows give a step of 3, so 3, 6, and 8 instead of 9. With 10 rows the large class takes row 9,
// not the last one.
TEST(CcFilterRules, SizeClassesAndTypeNames) {
  using A = std::array<int, 3>;
  EXPECT_EQ(size_class_rows(0), (A{1, 1, 1}));  // nothing to pick; the block is empty
  EXPECT_EQ(size_class_rows(1), (A{1, 1, 1}));
  EXPECT_EQ(size_class_rows(2), (A{1, 2, 2}));
  EXPECT_EQ(size_class_rows(5), (A{2, 4, 5}));
  EXPECT_EQ(size_class_rows(8), (A{3, 6, 8}));
  EXPECT_EQ(size_class_rows(10), (A{3, 6, 9}));
  // A few species get a list of names joined by colons, and two spellings can lead to the same
  // list; other names pass through unchanged.
  EXPECT_EQ(filter_type_name("CANINE"), "Dog:Canine:Default");
  EXPECT_EQ(filter_type_name("DOG"), "Dog:Canine:Default");
  EXPECT_EQ(filter_type_name("FELINE"), "Cat:Feline");
  EXPECT_EQ(filter_type_name("EQUINE"), "Horse:Equine");
  EXPECT_EQ(filter_type_name("RABBIT"), "Rabbit");
  EXPECT_EQ(filter_type_name(""), "");
}

TEST_F(CcFilters, EachFileHoldsTheRowOfItsSizeClassForEveryRegion) {
  // An earlier run's files are replaced whole.
  root.put("c:\\vaziriz\\filters_small.txt", "stale");
  // The export walks through the tables that the window also shows, so it has to put the species
  // back on the record where it found it.
  const std::uint32_t species_at = tables.species.recno();
  ASSERT_TRUE(create_shown(tables, root.files(), dialogs, "c:\\vaziriz"));
  EXPECT_TRUE(dialogs.transcript.empty());
  const std::string dog = "[TYPE]\r\nDog:Canine:Default\r\n", rabbit = "[TYPE]\r\nRabbit\r\n";
  // Whole files are compared, so the order of species and regions counts too. For PELVIS with 8
  // rows the small file takes row 3, the medium one row 6 and the large one row 8.
  EXPECT_EQ(root.get("c:\\vaziriz\\filters_small.txt"),
            dog + block("THORAX", 1) + block("SKULL", 1) + rabbit + block("ABDOMEN", 2) + block("PELVIS", 3));
  EXPECT_EQ(root.get("c:\\vaziriz\\filters_medium.txt"),
            dog + block("THORAX", 1) + block("SKULL", 2) + rabbit + block("ABDOMEN", 4) + block("PELVIS", 6));
  EXPECT_EQ(root.get("c:\\vaziriz\\filters_large.txt"),
            dog + block("THORAX", 1) + block("SKULL", 2) + rabbit + block("ABDOMEN", 5) + block("PELVIS", 8));
  // The chart is left where it was.
  EXPECT_EQ(tables.species.recno(), species_at);
}

TEST_F(CcFilters, OrphanRowsOutsideTheViewsAreDeletedAndNeverExported) {
  // Orphans of every kind, none of them of the species and region the views
  // stand on (Canine, Thorax) when the button is pressed.
  const auto folder = root.paths().host(user);
  using test::Row;
  test::add_rows(folder, "SPECIES", {Row{{{"SPECIES", ""}, {"SP_ORDER", "09"}}}});
  test::add_rows(folder, "REGIONS",
                 {Row{{{"SPECIES", "Bird"}, {"REGION", "Wing"}, {"RE_ORDER", "01"}}},
                  Row{{{"SPECIES", "Rabbit"}, {"REGION", ""}, {"RE_ORDER", "03"}}}});
  // The multiplier 7 marks the orphans: none of the rows the small file should pick has it, so one
  // search at the end shows whether an orphan got in.
  test::add_rows(folder, "TECH",
                 {Row{{{"SPECIES", "RABBIT"}, {"REGION", "EAR"}, {"SIZE", "2"}, {"MULT", "7"}}},
                  Row{{{"SPECIES", "BIRD"}, {"REGION", "WING"}, {"SIZE", "2"}, {"MULT", "7"}}}});
  // The rows were added to the files behind the open tables, so the tables are closed and opened
  // again to take them in.
  tables.close();
  tables.open(user);
  // This is the condition that makes the test worth running: with the filter on, the orphans are
  // out of view, and a cleanup that walked only the view would miss them.
  ASSERT_TRUE(tables.regions.filtered());
  ASSERT_TRUE(create_shown(tables, root.files(), dialogs, "c:\\vaziriz"));
  EXPECT_TRUE(dialogs.transcript.empty());

  // What is left in each table, every row, views unfiltered.
  const auto rows = [](engine::DataSet& d, const char* a, const char* b) {
    // The filter is switched off to reach the hidden rows and put back afterwards; the position in
    // the table is not restored. Field values are trimmed at the end, and the result is sorted so
    // that the index order does not matter.
    const bool was = d.filtered();
    d.set_filtered(false);
    std::vector<std::string> out;
    for (d.first(); !d.eof(); d.next())
      out.push_back(trim_right(d.field(a)) + (b ? "/" + trim_right(d.field(b)) : std::string()));
    d.set_filtered(was);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // Lizard stays although it has no regions: a parent without children is not an orphan.
  EXPECT_EQ(rows(tables.species, "SPECIES", nullptr), (V{"Canine", "Lizard", "Rabbit"}));
  EXPECT_EQ(rows(tables.regions, "SPECIES", "REGION"),
            (V{"Canine/Skull", "Canine/Thorax", "Rabbit/Abdomen", "Rabbit/Pelvis"}));
  const V tech = rows(tables.tech, "SPECIES", "REGION");
  // The 16 rows made in SetUp are left, so the cleanup removed the two orphans and nothing else.
  EXPECT_EQ(tech.size(), 16u);
  for (const std::string& t : tech) EXPECT_TRUE(t.find("EAR") == std::string::npos && t.find("BIRD") == std::string::npos) << t;
  const std::string small = root.get("c:\\vaziriz\\filters_small.txt");
  EXPECT_EQ(small.find("multiply:7"), std::string::npos) << small;
}

TEST_F(CcFilters, ARegionWithoutRowsAndAFileThatCannotBeWritten) {
  // The species' first region has no technique rows: empty type name, "[]" block.
  test::add_rows(root.paths().host(user), "REGIONS",
                 {test::Row{{{"SPECIES", "Lizard"}, {"REGION", "Tail"}, {"RE_ORDER", "01"}}}});
  tables.close();
  tables.open(user);
  ASSERT_TRUE(create_shown(tables, root.files(), dialogs, "c:\\vaziriz"));
  const std::string small = root.get("c:\\vaziriz\\filters_small.txt");
  // The type and region names in the file come from the technique rows, not from the species and
  // region tables. With no row to read, both are empty although the chart says Lizard and Tail.
  EXPECT_NE(small.find("[TYPE]\r\n\r\n[]\r\nmultiply:\r\ndivide:\r\n"), std::string::npos) << small;

  // The installation folder is a file: the platform's text is shown.
  EXPECT_FALSE(create_shown(tables, root.files(), dialogs, "c:\\vaziriz\\amy\\species.dbf"));
  // Three files are due, but one message is expected, and it names the large one.
  ASSERT_EQ(dialogs.transcript.size(), 1u);
  EXPECT_NE(dialogs.transcript[0].find("filters_large.txt"), std::string::npos) << dialogs.transcript[0];
}

}  // namespace
}  // namespace orvexa::records
