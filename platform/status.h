#pragma once
// The one way the host and the links say how something went: whether it
// failed, what kind of failure it was, and the text the operator is shown as
// is. The callee never shows the text itself; the window that called it does
// (or a program prints it), so a link stays the same with or without a
// window. Exceptions are left to the parsers that unwind (the table engine's
// statements, the chart's gate expressions, XML).

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace orvexa {

// What kind of failure: enough for a caller to act on (retry a send later,
// tell a missing file apart) without reading the text.
enum class Fault {
  none,
  io,              // a file or folder operation; the text names the file
  not_started,     // an outside program could not be started
  device,          // a device or its driver library
  local,           // our side otherwise (settings, input, memory)
  // The practice's DICOM peers.
  refused,         // nothing listens at the address
  timed_out,       // connection, association answer or a message answer did not come in time
  unknown_host,    // the name does not resolve
  unreachable,     // no route to the peer's address
  rejected,        // the peer refused the association (the reason is in the text)
  dropped,         // the association ended while it was in use
  tls,             // the secure layer could not be set up or failed
  failure_status,  // the peer answered a request with a failure status
  not_supported,   // the peer accepts no presentation context the request needs
  limit,           // the peer's answers went past a limit of ours (count, whole time) and were cut off
};

struct Status {
  Fault fault = Fault::none;
  std::string text;  // for the operator, word for word; a success may carry one too

  bool ok() const { return fault == Fault::none; }
  explicit operator bool() const { return ok(); }

  static Status success(std::string text = {}) { return {Fault::none, std::move(text)}; }
  static Status failure(std::string text, Fault kind = Fault::local) {
    assert(kind != Fault::none);
    return {kind, std::move(text)};
  }
};

// A value, or the Status that tells why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Status failure) : status_(std::move(failure)) { assert(!status_.ok()); }  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T other) const& { return value_ ? *value_ : std::move(other); }

  const Status& status() const { return status_; }
  const std::string& text() const { return status_.text; }
  Fault fault() const { return status_.fault; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace orvexa
