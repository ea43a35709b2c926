#pragma once
// The one exception the engine throws. Every message names the table file (or the
// expression) and what is wrong with it, because the station shows it to the
// operator as it is.

#include <stdexcept>
#include <string>

namespace orvexa::engine {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orvexa::engine
