/*
 * Checks how the text of a generator's .dis file turns into kVp, mA, time and mAs entries, and how
 * a unit's pick lists are put together from such a file or from the fixed ladders, with
 * sensitivity and noise added for the camera. The parser tests run on plain strings. The others
 * put files into a temporary root and reach them through its file layer by station paths such as
 * c:\orvd. Each table row carries a label, printed on failure because the rows share one check.
 */
#include "chart/generator_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace orvexa::chart {
namespace {

using Lines = std::vector<std::string>;

// EXPECT rather than ASSERT throughout, so an entry that lands in the wrong section shows up both
// in the list that lacks it and in the list that gained it.
void expect_file(const GeneratorFile& g, const GeneratorFile& want, const std::string& label) {
  EXPECT_EQ(g.kvp, want.kvp) << label;
  EXPECT_EQ(g.ma, want.ma) << label;
  EXPECT_EQ(g.time, want.time) << label;
  EXPECT_EQ(g.mas, want.mas) << label;
  EXPECT_EQ(g.has_sec, want.has_sec) << label;
  EXPECT_EQ(g.has_msec, want.has_msec) << label;
  EXPECT_EQ(g.has_mas, want.has_mas) << label;
  EXPECT_EQ(g.time_unit, want.time_unit) << label;
}

// The three flags are, in order, SEC seen, MSEC seen and MAS seen. They are independent of the
// lists: with both time headers in a file both flags are true, and only the unit tells which one
// came last.
GeneratorFile file(Lines kvp, Lines ma, Lines time, Lines mas, bool sec, bool msec, bool has_mas,
                   std::string unit) {
  GeneratorFile g;
  g.kvp = std::move(kvp);
  g.ma = std::move(ma);
  g.time = std::move(time);
  g.mas = std::move(mas);
  g.has_sec = sec;
  g.has_msec = msec;
  g.has_mas = has_mas;
  g.time_unit = std::move(unit);
  return g;
}

// A line is a header only if "[" is its very first character, and its name is what remains after
// cutting the first and last characters. An unknown name changes nothing, so the lines after it
// still go to the section already open. A known header empties its list before filling it; SEC and
// MSEC share the time list, so the later of the two discards the earlier one's entries.
TEST(GeneratorFileSyntax, SectionsAndEntries) {
  struct Case {
    const char* label;
    const char* content;
    GeneratorFile want;
  } cases[] = {
      {"the usual layout", "[KVP]\n50\n60\n[MSEC]\n20\n50\n",
       file({"50", "60"}, {}, {"20", "50"}, {}, false, true, false, "msec")},
      {"header names in any case", "[kvp]\n50\n[Ma]\n100\n[mas]\n2.5\n",
       file({"50"}, {"100"}, {}, {"2.5"}, false, false, true, "")},
      {"a repeated header starts its list again", "[KVP]\n50\n60\n[MA]\n100\n[kvp]\n70\n",
       file({"70"}, {"100"}, {}, {}, false, false, false, "")},
      {"blanks inside the brackets are part of the name", "[MA]\n100\n[ KVP ]\n60\n",
       file({}, {"100", "60"}, {}, {}, false, false, false, "")},
      {"a blank before the closing bracket too", "[MA]\n100\n[KVP ]\n60\n",
       file({}, {"100", "60"}, {}, {}, false, false, false, "")},
      // Without "]" the last letter is cut: "[MAS" opens the mA section.
      {"a header without its closing bracket", "[KVP]\n50\n[MAS\n5\n[KVP\n60\n",
       file({"50"}, {"5", "60"}, {}, {}, false, false, false, "")},
      {"unknown headers leave the section open", "[SEC]\n1\n[NOTES]\n2\n[]\n3\n[\n4\n",
       file({}, {}, {"1", "2", "3", "4"}, {}, true, false, false, "sec")},
      {"SEC after MSEC replaces the times", "[MSEC]\n20\n50\n[SEC]\n1\n2\n",
       file({}, {}, {"1", "2"}, {}, true, true, false, "sec")},
      {"MSEC after SEC decides the unit", "[SEC]\n1\n[MSEC]\n20\n",
       file({}, {}, {"20"}, {}, true, true, false, "msec")},
      {"trailing blanks go, leading blanks stay", "[KVP]  \n  60  \n70\t\n",
       file({"  60", "70"}, {}, {}, {}, false, false, false, "")},
      {"empty and blank lines are empty entries", "[KVP]\n\n50\n   \n[MA]\n",
       file({"", "50", ""}, {}, {}, {}, false, false, false, "")},
      {"an indented bracket is an entry", "[KVP]\n [MA]\n",
       file({" [MA]"}, {}, {}, {}, false, false, false, "")},
      {"lines before the first known header are ignored", "Acme 300\n[INFO]\n50\n[KVP]\n60\n",
       file({"60"}, {}, {}, {}, false, false, false, "")},
      {"no known header at all", "50\n60\n[FOO]\n70\n", file({}, {}, {}, {}, false, false, false, "")},
      {"empty file", "", file({}, {}, {}, {}, false, false, false, "")},
  };
  for (const auto& c : cases) expect_file(parse_generator_file(c.content), c.want, c.label);
}

TEST(GeneratorFileSyntax, LineEndsOfEverySystemReadAlike) {
  // The "" after 50 proves the counting of line ends: "\r\n" is one end, while "\n\r" in the last
  // text is two and so makes an empty line. A final line end adds no entry, and a missing one does
  // not lose the 100.
  const GeneratorFile want = file({"50", ""}, {"100"}, {}, {}, false, false, false, "");
  for (const char* content : {"[KVP]\r\n50\r\n\r\n[MA]\r\n100\r\n", "[KVP]\n50\n\n[MA]\n100\n",
                              "[KVP]\r50\r\r[MA]\r100\r", "[KVP]\r\n50\n\r[MA]\r100"})
    expect_file(parse_generator_file(content), want, content);
}

TEST(GeneratorFiles, ListsDisFilesByBaseNameInNameOrder) {
  test::TempRoot root;
  root.put("c:\\orvd\\notes.txt", "x");
  root.put("c:\\orvd\\beta.dis", "[KVP]\n");
  root.put("c:\\orvd\\Alpha.DIS", "[KVP]\n");
  // An empty file is listed as well: its name alone decides, not its content.
  root.put("c:\\orvd\\Zeta.Dis", "");
  root.put("c:\\orvd\\beta.dis.bak", "");
  root.put("c:\\orvd\\folder.dis\\inner.dis", "");  // a folder named like a file
  // The order ignores case; by plain byte values "Zeta" would come before "beta". The extension
  // matches in any case but must end the name, and neither folder.dis nor the file inside it
  // counts.
  EXPECT_EQ(find_generator_files(root.files(), "c:\\orvd"), (Lines{"Alpha", "beta", "Zeta"}));
  EXPECT_TRUE(find_generator_files(root.files(), "c:\\nowhere").empty());
}

// The member order matters, as the tables below fill it by position: {0, 17, 38, 0, 19, 4} means
// no kVp, 17 mA, 38 time, no mAs, 19 ISO and 4 noise entries.
struct ListShape {
  size_t kvp, ma, time, mas, iso, noise;
};

void expect_shape(const PickLists& p, const ListShape& s, const std::string& label) {
  EXPECT_EQ(p.kvp.size(), s.kvp) << label;
  EXPECT_EQ(p.ma.size(), s.ma) << label;
  EXPECT_EQ(p.time.size(), s.time) << label;
  EXPECT_EQ(p.mas.size(), s.mas) << label;
  EXPECT_EQ(p.iso.size(), s.iso) << label;
  EXPECT_EQ(p.noise.size(), s.noise) << label;
}

// The unit decides the first four lists: GXR gets the mA and time ladders, PORT the mAs ladder,
// another name its file. The camera part depends on the edition. For station and earlier it needs
// a camera present, and the device picks 16 or 19 ISO steps, noise coming only with 19. For
// records, GXR has 16 steps with or without a camera and PORT has none.
TEST(GeneratorPickLists, ByTechniqueSetCameraAndEdition) {
  test::TempRoot root;
  root.put("c:\\orvd\\Acme.dis", "[KVP]\n50\n60\n[MA]\n100\n[SEC]\n0.5\n1\n2\n[MAS]\n5\n");

  struct Case {
    const char* gen_unit;
    bool dr_present;
    const char* capdevice;
    Edition edition;
    ListShape shape;
  } cases[] = {
      {"GXR", false, "D3S", Edition::station, {0, 17, 38, 0, 0, 0}},
      {"GXR", true, "D4", Edition::station, {0, 17, 38, 0, 19, 4}},
      {"GXR", true, "D3S", Edition::station, {0, 17, 38, 0, 19, 4}},
      {"GXR", true, "D3", Edition::station, {0, 17, 38, 0, 16, 0}},
      {"PORT", true, "D3S", Edition::earlier, {0, 0, 0, 25, 19, 4}},
      {"PORT", true, "D4", Edition::earlier, {0, 0, 0, 25, 16, 0}},
      {"GXR", false, "D3S", Edition::records, {0, 17, 38, 0, 16, 0}},
      {"GXR", true, "D4", Edition::records, {0, 17, 38, 0, 16, 0}},
      {"PORT", true, "D3S", Edition::records, {0, 0, 0, 25, 0, 0}},
      {"Acme", true, "D3", Edition::station, {2, 1, 3, 1, 16, 0}},
      {"ACME", false, "D3", Edition::station, {2, 1, 3, 1, 0, 0}},  // names match as the station's disk does
      {"Missing", true, "D4", Edition::station, {0, 0, 0, 0, 19, 4}},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty text proves that success clears it. The "Missing" row shows that a
    // file that does not exist is no error either, just four empty lists.
    std::string error = "stale";
    const PickLists p =
        unit_pick_lists(root.files(), "c:\\orvd", c.gen_unit, c.dr_present, c.capdevice, c.edition, &error);
    const std::string label =
        std::string(c.gen_unit) + (c.dr_present ? " camera " : " no camera ") + c.capdevice + " " + edition_name(c.edition);
    expect_shape(p, c.shape, label);
    EXPECT_EQ(error, "") << label;
  }

  // The lists hold the ladder texts and the file's entries in their order.
  const PickLists gxr = unit_pick_lists(root.files(), "c:\\orvd", "GXR", true, "D4", Edition::station, nullptr);
  EXPECT_EQ(gxr.ma.front(), "10");
  EXPECT_EQ(gxr.ma.back(), "400");
  EXPECT_EQ(gxr.time.front(), "1ms");
  EXPECT_EQ(gxr.time.back(), "10.0s");
  EXPECT_EQ(gxr.iso.back(), "12800");
  // High stands before Low: the positions agree with the noise codes stored in a row, where High
  // is 2 and Low is 3.
  EXPECT_EQ(gxr.noise, (Lines{"Off", "Norm", "High", "Low"}));
  const PickLists port = unit_pick_lists(root.files(), "c:\\orvd", "PORT", true, "D7", Edition::station, nullptr);
  EXPECT_EQ(port.mas.front(), "0.4");
  EXPECT_EQ(port.mas.back(), "100");
  // The 16-step ladder ends at 6400; the three further steps of the 19-step one lead up to 12800.
  EXPECT_EQ(port.iso.back(), "6400");
  const PickLists acme = unit_pick_lists(root.files(), "c:\\orvd", "Acme", false, "D3", Edition::station, nullptr);
  EXPECT_EQ(acme.kvp, (Lines{"50", "60"}));
  EXPECT_EQ(acme.ma, (Lines{"100"}));
  EXPECT_EQ(acme.time, (Lines{"0.5", "1", "2"}));
  EXPECT_EQ(acme.mas, (Lines{"5"}));
}

// Opening the link succeeds but reading from its start fails, since no memory is mapped at address
// 0. This needs a system with /proc.
TEST(GeneratorPickLists, UnreadableFileReportsThePlatformTextAndKeepsTheCameraPart) {
  test::TempRoot root;
  // Creates the folder: create_symlink makes no parent folders and would throw without it.
  root.put("c:\\orvd\\keep.txt", "");
  // A regular file whose reading fails for any user, root included.
  std::filesystem::create_symlink("/proc/self/mem", root.paths().host("c:\\orvd\\Broken.dis"));
  std::string error;
  const PickLists p = unit_pick_lists(root.files(), "c:\\orvd", "Broken", true, "D3S", Edition::station, &error);
  EXPECT_NE(error.find("Broken.dis"), std::string::npos) << error;
  // The file's four lists are empty, yet the D3S still gets its 19 ISO and 4 noise steps.
  expect_shape(p, {0, 0, 0, 0, 19, 4}, "unreadable");

  // Without a place for the text the lists are the same.
  const PickLists q = unit_pick_lists(root.files(), "c:\\orvd", "Broken", true, "D3S", Edition::station, nullptr);
  expect_shape(q, {0, 0, 0, 0, 19, 4}, "unreadable, no error text");
}

}  // namespace
}  // namespace orvexa::chart
