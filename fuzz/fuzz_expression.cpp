// Any text as a filter or key expression over the technique table's fields:
// parsing must either succeed and evaluate, or fail with engine::Error whose
// message quotes the expression.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvexa::engine;
  static const std::vector<Field> fields = {
      {"SPECIES", 'C', 20, 0, 0}, {"REGION", 'C', 20, 0, 20}, {"SIZE", 'C', 10, 0, 40}, {"KVP", 'N', 5, 0, 50}};
  static const std::string record = "Dog                 Chest X             10           70";
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    Expression e = Expression::parse(text, fields);
    std::string value = e.evaluate(record.data());
    if (e.is_condition() && value != (e.test(record.data()) ? "T" : "F")) std::abort();
  } catch (const Error& err) {
    if (std::string(err.what()).find("\"" + printable(text) + "\"") == std::string::npos) std::abort();
  }
  return 0;
}
