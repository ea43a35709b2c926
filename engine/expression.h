#pragma once
// The dBASE expression subset the station writes into filters and tag keys:
// field names, functions upper/lower/trim/ltrim/alltrim, `+` joining text,
// single- or double-quoted constants (a doubled quote stands for one), and one
// comparison `=` (also `<>`, `#`, `!=`) between two text expressions.
//
// `=` is dBASE's non-exact compare: the right side is compared over its own
// length, the left side counting as blank-filled when it is shorter. So
// "DOGFISH" = "DOG" holds, "DOG" = "DOG      " holds (blanks at the end of
// either side do not count), but "CHEST X" = "CHEST  " does not: a padded
// constant still tells a region from a longer one that begins with it, which the
// technique filter (species and region each padded to 20) depends on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbf_format.h"

namespace orvexa::engine {

class Expression {
 public:
  // Parses `text` against a table's fields. Throws Error whose message holds the
  // expression and what is wrong with it (syntax, unknown field or function).
  static Expression parse(std::string_view text, const std::vector<Field>& fields);

  Expression();
  ~Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;

  const std::string& text() const { return text_; }
  bool is_condition() const;

  // The text value for one record (record points past the deletion flag).
  // For a condition the value is "T" or "F".
  std::string evaluate(const char* record) const;
  // Appends the value to `out`, for callers that keep a buffer.
  void evaluate(const char* record, std::string& out) const;
  bool test(const char* record) const;

  // Where the value lies in a record when the expression only joins fields:
  // (offset past the deletion flag, length) per field, in order. False, and
  // `out` left empty, when anything else (a function, a constant) takes part.
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };
  bool field_spans(std::vector<Span>& out) const;

  // The field whose stored bytes every value begins with (a key that is the
  // field, or that starts by joining it); null for any other key.
  const Field* leading_field() const;
  // For a condition `FIELD = 'constant'`: the field and the constant, so a
  // caller with an order on that field can read the matching rows as one
  // stretch of it instead of testing every row.
  struct FieldEquals {
    const Field* field;
    std::string value;
  };
  std::optional<FieldEquals> field_equals() const;

  struct Node;

 private:
  std::string text_;
  std::unique_ptr<Node> root_;
};

// The expression as a message can show it: control and other non-printing
// bytes as \xNN, so a message is never cut short or garbled by them.
std::string printable(std::string_view text);

// dBASE's non-exact compare as described above.
bool loose_equal(std::string_view left, std::string_view right);

}  // namespace orvexa::engine
