// The device registry: what each edition offers and how a stored device name
// is known again.

#include <gtest/gtest.h>

#include "devices/registry.h"

namespace orvexa::devices {
namespace {

using V = std::vector<std::string>;

// Whole lists are compared, so a device added, dropped or moved in any edition shows up here.
// Order counts because capture_device_index, tested below, answers with a position: D7 is item 3
// for station but item 2 for records, where D4 is absent.
TEST(Registry, EachEditionOffersItsDevicesAndScannersInOrder) {
  struct Case {
    Edition edition;
    V devices;
    V scanners;
  } cases[] = {
      {Edition::station, {"D3", "D3S", "D4", "D7", "DRTech 810", "DRTech 810 LAN"},
       {"Allpro", "Allpro 3 Res.", "Kodak", "Orex", "Idexx"}},
      {Edition::earlier, {"D3", "D3S", "D4", "D7"}, {"Allpro", "Allpro 3 Res.", "Kodak", "Orex"}},
      {Edition::records, {"D3", "D3S", "D7", "DRTech 810"}, {"Allpro", "Allpro 3 Res.", "Kodak"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_devices(c.edition), c.devices);
    EXPECT_EQ(scanner_captions(c.edition), c.scanners);
  }
}

// Items count from zero, and zero is also the fallback. A result of 0 therefore does not tell the
// caller that the stored name was found: "d3s" fails the exact match and gives the same 0 as an
// empty name.
TEST(Registry, SetupListShowsTheStoredDevice) {
  struct Case {
    const char* device;
    Edition edition;
    int item;
  } cases[] = {
      {"D3S", Edition::station, 1},      {"D7", Edition::station, 3},
      {"DRTech 810 LAN", Edition::station, 5},
      {"D4", Edition::earlier, 2},       {"D7", Edition::earlier, 3},
      {"D3S", Edition::records, 1},      {"D7", Edition::records, 2},
      {"D4", Edition::records, 0},       // not offered there
      {"DRTech 810", Edition::records, 0},  // listed, yet shown as the first camera
      {"d3s", Edition::station, 0},      {"", Edition::station, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(capture_device_index(c.device, c.edition), c.item) << c.device;
}

// The same device can behave differently by edition: D4 starts at code 7 for station and at 4 for
// earlier. The extended flag alone does not set the start, since a D3S with extended ISO still
// begins at 4.
TEST(Registry, CameraCodesAndLadderByEdition) {
  struct Case {
    const char* device;
    Edition edition;
    bool extended;
    int code_at_step_0;
  } cases[] = {
      {"D3", Edition::station, false, 4},   {"D3S", Edition::station, true, 4},
      {"D4", Edition::station, true, 7},    {"D4", Edition::earlier, false, 4},
      {"D3S", Edition::earlier, true, 4},   {"D3S", Edition::records, false, 4},
      {"d4", Edition::station, false, 4},   // names are compared exactly
      {"DRTech 810", Edition::station, false, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uses_extended_iso(c.device, c.edition), c.extended) << c.device;
    EXPECT_EQ(camera_code(c.device, c.edition, 0), c.code_at_step_0) << c.device;
  }
  // Step 18 gives 7 + 18 = 25, in line with one code per step from the D4's start at 7.
  EXPECT_EQ(camera_code("D4", Edition::station, 18), 25);
  EXPECT_NE(find_camera(kDefaultCamera), nullptr);
}

// "DRTech 810 LAN" also begins with "DRTech 810", so the lookup must let the network panel win
// over the general one. "DRTECH 1012" shows that an unlisted model still gets the general panel.
TEST(Registry, PanelsAreKnownByTheirNamesBeginning) {
  struct Case {
    const char* device;
    const char* title;  // nullptr: not a panel
  } cases[] = {
      {"DRTech 810", "DRTech Interface"},
      {"DRTech 810 LAN", "DRTech Network Image Capture"},
      {"drtech 810 lan", "DRTech Network Image Capture"},  // as a hand-edited file may spell it
      {"DRTECH 1012", "DRTech Interface"},
      {"D3", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const PanelModel* p = find_panel(c.device);
    EXPECT_EQ(is_panel(c.device), c.title != nullptr) << c.device;
    // The assertion ends the test on a null panel, because the title is read through p right after
    // it.
    if (c.title) {
      ASSERT_NE(p, nullptr) << c.device;
      EXPECT_STREQ(p->title, c.title);
    } else {
      EXPECT_EQ(p, nullptr) << c.device;
    }
  }
}

// ORX and IDX share page 1 and the same program, so the caption and idexx_layout are what tells
// them apart here.
TEST(Registry, ScannerPagesAndDecisionsFollowTheCode) {
  struct Case {
    const char* code;
    int page;
    const char* caption;
    int resolutions;  // through the ScanX menu
    bool voltage, in_images, idexx;
    const char* started;  // the program the station starts itself; "": none
  } cases[] = {
      {"AP", 0, nullptr, 2, true, false, false, ""},
      {"AP3", 3, nullptr, 3, true, false, false, ""},
      {"K", 2, nullptr, 0, false, true, false, "\\kodakqc.exe"},
      {"ORX", 1, "Orex", 0, false, false, false, "\\scanner_interface.exe"},
      {"IDX", 1, "Idexx", 0, false, false, true, "\\scanner_interface.exe"},
  };
  for (const auto& c : cases) {
    const ScannerType* t = find_scanner(c.code);
    ASSERT_NE(t, nullptr) << c.code;
    EXPECT_EQ(t->page, c.page) << c.code;
    if (c.caption) EXPECT_STREQ(t->page_caption, c.caption);
    else EXPECT_EQ(t->page_caption, nullptr);
    EXPECT_EQ(t->scanx_resolutions, c.resolutions) << c.code;
    EXPECT_EQ(t->plate_voltage, c.voltage) << c.code;
    EXPECT_EQ(t->delivers_to_images, c.in_images) << c.code;
    EXPECT_EQ(t->idexx_layout, c.idexx) << c.code;
    EXPECT_STREQ(t->launch.program, c.started) << c.code;
    // A scanner is either driven through the ScanX menu or started by the station.
    EXPECT_NE(c.resolutions > 0, *c.started != '\0') << c.code;
  }
  // The default has to be a code the table knows. Lookup is by exact code: neither lower case "ap"
  // nor the caption "Allpro" finds a scanner.
  EXPECT_NE(find_scanner(kDefaultScanner), nullptr);
  EXPECT_EQ(find_scanner("ap"), nullptr);
  EXPECT_EQ(find_scanner("Allpro"), nullptr);
}

}  // namespace
}  // namespace orvexa::devices
