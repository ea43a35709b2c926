/*
 * Turns the text of a filter or tag key into a tree of nodes once, then evaluates that tree
 * against the raw bytes of one record after another. Parser descends from an optional comparison
 * through joins to single operands, and eval walks the result, appending text to a buffer the
 * caller supplies. Field nodes keep pointers into the field list given to parse, so that vector
 * must outlive the Expression and must not reallocate. The query methods near the end read only
 * the shape of the tree, never a record.
 */
#include "engine/expression.h"

#include <cctype>

#include "engine/error.h"

namespace orvexa::engine {

// Which members count depends on kind: a call has one entry in args, a compare exactly two (left,
// then right), a concat two or more.
struct Expression::Node {
  enum class Kind { field, constant, call, concat, compare } kind = Kind::constant;
  enum class Call { upper, lower, trim, ltrim, alltrim } call = Call::upper;
  std::string text;                // constant value, or function name (lower case)
  const Field* field = nullptr;    // kind == field (points into the table's field list)
  bool negate = false;             // compare: <> instead of =
  std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = Expression::Node;
constexpr std::size_t kMaxDepth = 64;  // nested brackets deep enough for anyone, shallow enough for the stack

// This list only decides whether a name is accepted. The chain in primary() picks the operation,
// and a name added here but not there would run as trim.
const char* const kFunctions[] = {"upper", "lower", "trim", "rtrim", "ltrim", "alltrim"};

// Recursive descent over a view of the text: parse() takes at most one comparison, concat() the
// joins, primary() one operand. A comparison is recognised only at the top level, so no compare
// node sits below the root.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<Field>& fields) : s_(text), fields_(fields) {}

  std::unique_ptr<Node> parse() {
    auto left = concat(0);
    skip_blanks();
    if (at_end()) return left;
    bool negate = false;
    // "==" is tried before "=", otherwise its second sign would be left over and rejected as the
    // start of the right side.
    if (take("<>") || take("!=") || take("#")) negate = true;
    else if (!take("==") && !take("=")) fail("unexpected '" + printable(s_.substr(pos_, 1)) + "'");
    auto right = concat(0);
    skip_blanks();
    if (!at_end()) fail("unexpected '" + printable(s_.substr(pos_, 1)) + "'");
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::compare;
    n->negate = negate;
    n->args.push_back(std::move(left));
    n->args.push_back(std::move(right));
    return n;
  }

 private:
  // pos_ counts from 0 and the message from 1, so callers leave pos_ at the spot to be shown.
  [[noreturn]] void fail(const std::string& what) {
    throw Error("filter or key expression \"" + printable(s_) + "\": " + what + " at position " + std::to_string(pos_ + 1));
  }
  bool at_end() const { return pos_ >= s_.size(); }
  void skip_blanks() {
    while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // Blanks stay skipped even when the token does not match, which is harmless because they mean
  // nothing between tokens.
  bool take(std::string_view token) {
    skip_blanks();
    if (s_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  std::unique_ptr<Node> concat(std::size_t depth) {
    auto first = primary(depth);
    // A lone operand is returned without a concat node around it, so is_condition(), field_spans()
    // and field_equals() can test its kind directly. A+B+C becomes one node with three args.
    if (!take("+")) return first;
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::concat;
    n->args.push_back(std::move(first));
    do n->args.push_back(primary(depth));
    while (take("+"));
    return n;
  }

  std::unique_ptr<Node> primary(std::size_t depth) {
    // Depth grows with each bracket or function call, so 64 nested brackets parse and the 65th is
    // refused before recursion can exhaust the stack.
    if (depth > kMaxDepth) fail("too deeply nested");
    skip_blanks();
    if (at_end()) fail("a value is missing");
    char c = s_[pos_];
    if (c == '\'' || c == '"') return constant(c);
    if (c == '(') {
      ++pos_;
      auto inner = concat(depth + 1);
      if (!take(")")) fail("')' is missing");
      return inner;
    }
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_') fail("unexpected '" + printable({&c, 1}) + "'");
    std::size_t start = pos_;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    std::string name(s_.substr(start, pos_ - start));
    // A name followed by a bracket, even after blanks, is taken as a function and never looked up
    // as a field.
    if (take("(")) {
      std::string lower = to_upper(name);
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      bool known = false;
      for (const char* f : kFunctions) known = known || lower == f;
      if (!known) fail("unknown function " + name + "()");
      auto n = std::make_unique<Node>();
      n->kind = Node::Kind::call;
      n->text = lower;
      // Decided once here: a key is evaluated for every row of a table.
      n->call = lower == "upper"   ? Node::Call::upper
                : lower == "lower" ? Node::Call::lower
                : lower == "ltrim" ? Node::Call::ltrim
                : lower == "alltrim" ? Node::Call::alltrim
                                     : Node::Call::trim;  // trim and rtrim
      n->args.push_back(concat(depth + 1));
      if (!take(")")) fail("')' is missing");
      return n;
    }
    for (const Field& f : fields_) {
      if (same_name(f.name, name)) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::field;
        n->field = &f;
        return n;
      }
    }
    // Steps back to the start of the name so the position points at it: in "A = FOO" an unknown
    // FOO is reported at position 5.
    pos_ = start;
    fail("no field named " + name);
  }

  std::unique_ptr<Node> constant(char quote) {
    ++pos_;
    auto n = std::make_unique<Node>();
    for (;;) {
      if (at_end()) fail("the quoted constant does not end");
      char c = s_[pos_++];
      if (c == quote) {
        // 'O''NEIL' yields O'NEIL, while '' alone yields an empty constant, since no third quote
        // follows.
        if (!at_end() && s_[pos_] == quote) {  // a doubled quote is the quote itself
          n->text += quote;
          ++pos_;
          continue;
        }
        break;
      }
      n->text += c;
    }
    return n;
  }

  std::string_view s_;
  const std::vector<Field>& fields_;
  std::size_t pos_ = 0;
};

// Appends to `out` and leaves what is already there untouched, which is what lets a concat
// evaluate its parts straight into one buffer.
void eval(const Node& n, const char* record, std::string& out) {
  switch (n.kind) {
    case Node::Kind::field:
      // The full stored width is copied, padding included, so joined fields keep fixed positions
      // unless a trim function is applied.
      out.append(record + n.field->offset, n.field->length);
      return;
    case Node::Kind::constant:
      out += n.text;
      return;
    case Node::Kind::concat:
      for (const auto& a : n.args) eval(*a, record, out);
      return;
    case Node::Kind::call: {
      // Only the text from here on belongs to this call. In A+trim(B) with B all blank, the
      // trimming stops here instead of eating the blanks that end A.
      std::size_t start = out.size();
      eval(*n.args[0], record, out);
      using Call = Node::Call;
      if (n.call == Call::upper || n.call == Call::lower) {
        const bool up = n.call == Call::upper;
        for (std::size_t i = start; i < out.size(); ++i) {
          // The cast to unsigned char is needed because toupper and tolower are undefined for
          // negative values, which bytes from 0x80 up can be in a plain char.
          auto c = static_cast<unsigned char>(out[i]);
          out[i] = static_cast<char>(up ? std::toupper(c) : std::tolower(c));
        }
        return;
      }
      if (n.call == Call::trim || n.call == Call::alltrim) {
        while (out.size() > start && out.back() == ' ') out.pop_back();
      }
      if (n.call == Call::ltrim || n.call == Call::alltrim) {
        std::size_t i = start;
        while (i < out.size() && out[i] == ' ') ++i;
        out.erase(start, i - start);
      }
      return;
    }
    case Node::Kind::compare: {
      std::string left, right;
      eval(*n.args[0], record, left);
      eval(*n.args[1], record, right);
      // Comparing with negate flips the result for <>: equal texts give 'T' for = and 'F' for <>.
      out += (loose_equal(left, right) != n.negate) ? 'T' : 'F';
      return;
    }
  }
}

}  // namespace

std::string printable(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      // The high half of the byte comes first: a tab (0x09) is shown as \x09.
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

// The sides are not interchangeable: "DOGFISH" against "DOG" holds, "DOG" against "DOGFISH" does
// not. An empty right side matches any left side.
bool loose_equal(std::string_view left, std::string_view right) {
  if (right.size() <= left.size()) return left.substr(0, right.size()) == right;
  // The left side counts as blank-filled, so only blanks may stand past its end.
  if (left != right.substr(0, left.size())) return false;
  return right.find_first_not_of(' ', left.size()) == std::string_view::npos;
}

// These are defaulted here rather than in the header because destroying root_ needs the complete
// Node, which is defined only in this file.
Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

Expression Expression::parse(std::string_view text, const std::vector<Field>& fields) {
  Expression e;
  e.text_ = std::string(text);
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  // The parser views e.text_, which stays put until parsing ends. Nodes copy the text they need,
  // so moving the Expression afterwards leaves nothing dangling but the caller's own field list to
  // keep alive.
  Parser p(e.text_, fields);
  if (trimmed.empty()) throw Error("filter or key expression \"" + printable(e.text_) + "\": the expression is empty");
  e.root_ = p.parse();
  return e;
}

bool Expression::is_condition() const { return root_ && root_->kind == Node::Kind::compare; }

std::string Expression::evaluate(const char* record) const {
  std::string out;
  evaluate(record, out);
  return out;
}

// A default-constructed Expression has no root and appends nothing.
void Expression::evaluate(const char* record, std::string& out) const {
  if (root_) eval(*root_, record, out);
}

bool Expression::field_spans(std::vector<Span>& out) const {
  out.clear();
  if (!root_) return false;
  auto add = [&](const Node& n) {
    if (n.kind != Node::Kind::field) return false;
    out.push_back({n.field->offset, n.field->length});
    return true;
  };
  bool plain = true;
  if (root_->kind == Node::Kind::concat) {
    // Only direct field operands count: in A+(B+C) the second operand is itself a concat, so the
    // answer is false. Spans gathered before the first mismatch are cleared below.
    for (const auto& a : root_->args) plain = plain && add(*a);
  } else {
    plain = add(*root_);
  }
  if (!plain) out.clear();
  return plain;
}

const Field* Expression::leading_field() const {
  const Node* n = root_.get();
  while (n && n->kind == Node::Kind::concat && !n->args.empty()) n = n->args.front().get();
  return n && n->kind == Node::Kind::field ? n->field : nullptr;
}

std::optional<Expression::FieldEquals> Expression::field_equals() const {
  // A negated condition is left out because the rows it matches can lie on both sides of the
  // constant in an order. 'X' = FIELD is left out too, as loose_equal treats its sides
  // differently.
  if (!is_condition() || root_->negate) return std::nullopt;
  const Node& left = *root_->args[0];
  const Node& right = *root_->args[1];
  if (left.kind != Node::Kind::field || right.kind != Node::Kind::constant) return std::nullopt;
  return FieldEquals{left.field, right.text};
}

bool Expression::test(const char* record) const {
  if (!is_condition()) return false;
  // A filter is tested once per row visited: keep the buffers' capacity.
  thread_local std::string left, right;
  // eval appends, so without clearing, the previous row's values would still stand in front of
  // this row's.
  left.clear();
  right.clear();
  eval(*root_->args[0], record, left);
  eval(*root_->args[1], record, right);
  return loose_equal(left, right) != root_->negate;
}

}  // namespace orvexa::engine
