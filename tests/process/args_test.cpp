/*
 * Checks how a processing line becomes a job: an image name followed by values joined with "_",
 * which fill a recipe by position. Since names may hold "_" too, the tests first settle where the
 * name ends, by a given count, by marker fields, by asking which file exists, or by a third token.
 * Values that cannot be used leave their defaults in place and add warnings to the job, while a
 * wrong number of tokens throws. Most cases spell out the defaults and compare the result with an
 * untouched Recipe.
 */
#include <gtest/gtest.h>

#include <set>

#include "process/args.h"
#include "process/pipeline.h"

namespace op = orvexa::process;

namespace {

// Both strings start with "_" so that a name can be put straight in front. They must spell the
// defaults of Recipe, or the comparisons with Recipe{} fail. The 16-value form lacks the last two,
// black and white.
const char* const kDefaults18 = "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0";
const char* const kDefaults16 = "_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0";

// Compares field by field, so a field added to Recipe must be added here too, or the tests that
// rely on this will not notice a wrong value in it.
bool same(const op::Recipe& a, const op::Recipe& b) {
  return a.invert == b.invert && a.multiply == b.multiply && a.divide == b.divide && a.usm_radius == b.usm_radius &&
         a.usm_weight == b.usm_weight && a.median_radius == b.median_radius && a.equalize == b.equalize &&
         a.normalize == b.normalize && a.saturation == b.saturation && a.outlier_radius == b.outlier_radius &&
         a.outlier_threshold == b.outlier_threshold && a.outlier_kind == b.outlier_kind &&
         a.despeckle == b.despeckle && a.flip_h == b.flip_h && a.flip_v == b.flip_v && a.rotation == b.rotation &&
         a.black == b.black && a.white == b.white;
}

}  // namespace

// Each value differs from its default, so a field that was never read shows up.
TEST(ProcessArgs, EveryValueLandsInItsPlace) {
  const op::Job j = op::parse_plain("X_Y_2.5_4_7_.3_1.5_ON_ON_2_1.2_50_DARK_ON_Y_Y_270_100_9000", 18);
  EXPECT_EQ(j.name, "X");
  const op::Recipe& r = j.recipe;
  EXPECT_TRUE(r.invert);
  EXPECT_EQ(r.multiply, 2.5);
  EXPECT_EQ(r.divide, 4);
  EXPECT_EQ(r.usm_radius, 7);
  EXPECT_EQ(r.usm_weight, 0.3);
  EXPECT_EQ(r.median_radius, 1.5);
  EXPECT_TRUE(r.equalize);
  EXPECT_TRUE(r.normalize);
  EXPECT_EQ(r.saturation, 2);
  EXPECT_EQ(r.outlier_radius, 1.2);
  EXPECT_EQ(r.outlier_threshold, 50);
  EXPECT_EQ(r.outlier_kind, op::OutlierKind::dark);
  EXPECT_TRUE(r.despeckle);
  EXPECT_TRUE(r.flip_h);
  EXPECT_TRUE(r.flip_v);
  EXPECT_EQ(r.rotation, 270);
  EXPECT_EQ(r.black, 100);
  EXPECT_EQ(r.white, 9000);
  EXPECT_TRUE(j.warnings.empty());
}

// The name may hold "_"; the values are counted from the end of the token,
// 18 in the station edition and 16 in the others.
TEST(ProcessArgs, NameIsWhatPrecedesTheValues) {
  struct Case {
    std::string token;
    int count;
    std::string name;
  };
  // The number of fields alone cannot settle the count: "IMG0001" with 18 values and "a_b_c" with
  // 16 both split into 19 fields. Detection has to look at what the fields hold.
  const Case cases[] = {
      {std::string("IMG0001") + kDefaults18, 18, "IMG0001"},
      {std::string("DSC_0001") + kDefaults18, 18, "DSC_0001"},
      {std::string("a_b_c") + kDefaults16, 16, "a_b_c"},
      {std::string("DSC_0001") + kDefaults16, 16, "DSC_0001"},
      {"ONLYNAME", 18, "ONLYNAME"},  // no values at all: the name stays whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto fields = op::split_fields(c.token);
    const auto detected = op::detect_value_count(fields);
    // A token without "_" has no values to count, so nothing is asked of the detection there.
    if (c.token.find('_') != std::string::npos) {
      EXPECT_EQ(detected, c.count);
    }
    const op::Job j = op::parse_plain(c.token, c.count);
    EXPECT_EQ(j.name, c.name);
    EXPECT_TRUE(same(j.recipe, op::Recipe{}));
  }
}

TEST(ProcessArgs, UnusableValuesFallBackToTheirDefaults) {
  struct Case {
    const char* values;  // after "N_"
    std::size_t warnings;
  };
  // Warnings are not simply one per value replaced. In the second row both multiply and divide
  // return to 1 with a single warning, and in the fourth the window 5000 to 100 is dropped as a
  // pair, black and white both going back to 0, again with one.
  const Case cases[] = {
      {"_N_abc_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0", 1},       // non-numeric multiply
      {"_N__0_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_0_0", 1},          // empty multiply, divide by 0
      {"_Q_1_1_20_1.5_.5_MAYBE_OFF_10_.9_100_GREY_OFF_N_N_45_0_0", 5},       // weight >= 1, bad flags, 45 degrees
      {"_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_5000_100", 1},    // window upside down: none
      {"_N_1_1_-3_.5_.5_OFF_OFF_100_.9_-1_BRIGHT_OFF_N_N_0_0_0", 3},         // negative radius, 100 %, -1
      {"_N_1_1_20_.5_.5_OFF_OFF_10_.9_100_BRIGHT_OFF_N_N_0_x_0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    const op::Job j = op::parse_plain(std::string("IMG") + c.values, 18);
    EXPECT_EQ(j.name, "IMG");
    EXPECT_TRUE(same(j.recipe, op::Recipe{}));
    EXPECT_EQ(j.warnings.size(), c.warnings);
  }
}

// Radii beyond what the filters take are capped with a warning that names
// the largest; a radius at the largest is taken without one.
TEST(ProcessArgs, LargeRadiiAreCappedWithAWarning) {
  // The outlier radius of 30 is kept and adds no warning, so exactly two are expected, in the
  // order of the fields. Their texts are compared whole, including the exponent, given as 1e9 and
  // reported as 1E9.
  const op::Job j = op::parse_plain("IMG_N_1_1_1e9_.5_500_OFF_OFF_10_30_100_BRIGHT_OFF_N_N_0_0_0", 18);
  EXPECT_EQ(j.recipe.usm_radius, op::kMaxUnsharpRadius);
  EXPECT_EQ(j.recipe.median_radius, op::kMaxRankRadius);
  EXPECT_EQ(j.recipe.outlier_radius, 30);
  ASSERT_EQ(j.warnings.size(), 2u);
  EXPECT_EQ(j.warnings[0], "unsharp mask radius 1E9 is above the largest, 100, which is used");
  EXPECT_EQ(j.warnings[1], "median radius 500 is above the largest, 30, which is used");
}

// With fewer fields than the count asks for, counting from the end cannot work: the first field is
// the name and the rest fill the recipe from its front.
TEST(ProcessArgs, ShortLinesKeepTheDefaultsOfWhatIsMissing) {
  const op::Job j = op::parse_plain("IMG_Y_2", 18);
  EXPECT_EQ(j.name, "IMG");
  EXPECT_TRUE(j.recipe.invert);
  EXPECT_EQ(j.recipe.multiply, 2);
  // Undoing the two values that were given must leave a default recipe, which shows that nothing
  // else was touched.
  op::Recipe rest = j.recipe;
  rest.invert = false;
  rest.multiply = 1;
  EXPECT_TRUE(same(rest, op::Recipe{}));
}

// Without the marker fields the split that names the delivered file wins.
TEST(ProcessArgs, DamagedLineSplitsWhereTheImageExists) {
  const std::set<std::string> files = {"DSC_0001"};
  const auto exists = [&](const std::string& n) { return files.count(n) > 0; };
  // XX stands where BRIGHT or DARK would mark the layout. Of the 20 fields, taking 18 as values
  // leaves "DSC_0001", which exists; taking 16 would leave "DSC_0001_Y_2", which does not.
  const op::Job j = op::parse_job({"DSC_0001_Y_2_1_20_.5_.5_OFF_OFF_10_.9_100_XX_OFF_N_N_90_0_0"}, std::nullopt, exists);
  EXPECT_EQ(j.name, "DSC_0001");
  EXPECT_TRUE(j.recipe.invert);
  EXPECT_EQ(j.recipe.rotation, 90);
  // A bare name that contains "_" stays whole, and its "0001" is not taken as a value.
  const op::Job bare = op::parse_job({"DSC_0001"}, std::nullopt, exists);
  EXPECT_EQ(bare.name, "DSC_0001");
  // An explicit count overrides the markers.
  EXPECT_EQ(op::parse_job({std::string("A_B") + kDefaults16}, 18, exists).name, "A");
}

TEST(ProcessArgs, CrRawLineUsesTheThirdTokenAsName) {
  struct Case {
    std::string t1, stamp, t3;
    std::string name;
    std::optional<int> w, h;
    std::string fourth;
    bool stamp_ok;
  };
  // The first token carries width, height and a fourth field after the recipe values. A size that
  // is not a number, or is 0, is left unset, and a trailing "_" gives an empty fourth field. The
  // second row's stamp has 13 digits instead of 14, so the job's stamp stays empty while the rest
  // of the line is still used.
  const Case cases[] = {
      {std::string("SCAN_01") + kDefaults18 + "_2048_2500_H", "20240131235959", "SCAN_01", "SCAN_01", 2048, 2500, "H", true},
      {std::string("ORX1") + kDefaults16 + "_1760_2140_0.004331", "2024013123595", "ORX1", "ORX1", 1760, 2140, "0.004331", false},
      {std::string("I_D_X") + kDefaults18 + "_100_200_", "20240101000000", "I_D_X", "I_D_X", 100, 200, "", true},
      // Token 3 does not lead token 1: counted from the end instead.
      {std::string("A_B") + kDefaults18 + "_10_20_S", "20240101000000", "OTHER", "A_B", 10, 20, "S", true},
      {std::string("Z") + kDefaults18 + "_wide_0_V", "20240101000000", "Z", "Z", std::nullopt, std::nullopt, "V", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t1);
    // Neither a count nor a file check is given, so the split rests on the tokens alone.
    const op::Job j = op::parse_job({c.t1, c.stamp, c.t3}, std::nullopt, {});
    EXPECT_EQ(j.name, c.name);
    EXPECT_EQ(j.width, c.w);
    EXPECT_EQ(j.height, c.h);
    EXPECT_EQ(j.fourth, c.fourth);
    EXPECT_EQ(j.stamp.empty(), !c.stamp_ok);
    EXPECT_TRUE(same(j.recipe, op::Recipe{}));
  }
}

// The other tests pass one token or three; these counts in between and above throw instead of
// yielding a job with warnings.
TEST(ProcessArgs, TwoOrFourTokensAreRefused) {
  EXPECT_THROW(op::parse_job({"a", "b"}, std::nullopt, {}), std::invalid_argument);
  EXPECT_THROW(op::parse_job({"a", "b", "c", "d"}, std::nullopt, {}), std::invalid_argument);
}
