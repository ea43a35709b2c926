// The dBASE expression subset used by filters and tag keys.

#include "engine/expression.h"
#include "support.h"

namespace orvexa::engine::test {
namespace {

TEST(Expression, EqualsIsDbaseNonExactCompare) {
  struct Case {
    std::string left, right;
    bool equal;
  };
  const Case cases[] = {
      {"DOG", "DOG", true},
      {"DOGFISH", "DOG", true},           // a shorter constant matches the beginning
      {"DOG       ", "DOG", true},        // blanks at the end of the left side
      {"DOG", "DOG       ", true},        // ... and of the right side
      {"DOG", "DOGS", false},
      {"CHEST X   ", "CHEST     ", false},  // a padded constant still ends the name
      {"Dog", "DOG", false},              // case counts; upper() is the caller's tool
      {"ANYTHING", "", true},
      {"", "", true},
      {"", "X", false},
  };
  for (const Case& c : cases) EXPECT_EQ(loose_equal(c.left, c.right), c.equal) << c.left << " = " << c.right;
}

TEST(Expression, EvaluatesFieldsFunctionsJoinsAndQuotes) {
  const std::vector<Field> fields = {{"SPECIES", 'C', 10, 0, 0}, {"REGION", 'C', 8, 0, 10}};
  const std::string record = "Dog       Chest   ";
  struct Case {
    std::string expression;
    std::string value;
  };
  const Case cases[] = {
      {"species", "Dog       "},
      {"SPECIES + Region", "Dog       Chest   "},
      {"upper( species + region )", "DOG       CHEST   "},
      {"lower(REGION)", "chest   "},
      {"trim(species) + '/' + alltrim(region)", "Dog/Chest"},
      {"ltrim('  x')", "x"},
      {"'it''s' + \"a \"\"b\"\"\"", "it'sa \"b\""},
      {"(species)", "Dog       "},
      {"upper( species + region ) = 'DOG       CHEST   '", "T"},
      {"upper( species + region ) = 'DOG       CHEST X '", "F"},
      {"species = 'Do'", "T"},
      {"species <> 'Do'", "F"},
      {"species # 'Cat'", "T"},
      {"region = \"Chest\"", "T"},
  };
  for (const Case& c : cases) {
    Expression e = Expression::parse(c.expression, fields);
    EXPECT_EQ(e.evaluate(record.data()), c.value) << c.expression;
    EXPECT_EQ(e.is_condition(), c.value == "T" || c.value == "F") << c.expression;
  }
}

TEST(Expression, BadExpressionsFailWithTheExpressionInTheMessage) {
  const std::vector<Field> fields = {{"SPECIES", 'C', 10, 0, 0}};
  const std::pair<std::string, std::string> cases[] = {
      {"species = ", "a value is missing"},
      {"upper(species", "')' is missing"},
      {"nosuch = 'x'", "no field named nosuch"},
      {"species = 'abc", "does not end"},
      {"frob(species)", "unknown function frob()"},
      {"species 'x'", "unexpected '''"},
      {"species = 'a' = 'b'", "unexpected '='"},
      {"", "empty"},
      {std::string(200, '(') + "species" + std::string(200, ')'), "too deeply nested"},
      {"species = 'a' +", "a value is missing"},
      {"3 = species", "unexpected '3'"},
      {std::string("species = 'a'\0x", 15), "unexpected '\\x00'"},  // shown, not cut off at the byte
  };
  for (const auto& [text, what] : cases) {
    try {
      Expression::parse(text, fields);
      ADD_FAILURE() << "parsed: " << text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + printable(text) + "\""), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace orvexa::engine::test
