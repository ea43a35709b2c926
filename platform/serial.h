#pragma once
// Serial ports by the station's names ("COMn"), on the host device that the
// host contract maps them to. One port is open at a time, kept open between
// writes, in raw mode at 19200 baud, 8 data bits, no parity, 1 stop bit, no
// flow control, with DTR and RTS raised.

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace orvexa {

enum class PortState { absent, free, held_elsewhere };

class Serial {
 public:
  virtual ~Serial() = default;
  // Whether COMn exists, and whether another program holds it.
  virtual PortState probe(int number) = 0;
  // Opens COMn unless it is the port already open (another open port is
  // closed first); the platform's error text, empty on success.
  virtual std::string open(int number) = 0;
  virtual int open_port() const = 0;  // 0 when none is open
  // Writes all the bytes; the platform's error text, empty on success.
  virtual std::string write(std::string_view bytes) = 0;
  // Reads and drops whatever the device has sent; never waits.
  virtual void discard_input() = 0;
};

class PosixSerial : public Serial {
 public:
  explicit PosixSerial(const Paths& paths) : paths_(paths) {}
  ~PosixSerial() override;
  PosixSerial(const PosixSerial&) = delete;
  PosixSerial& operator=(const PosixSerial&) = delete;
  PortState probe(int number) override;
  std::string open(int number) override;
  int open_port() const override { return fd_ >= 0 ? number_ : 0; }
  std::string write(std::string_view bytes) override;
  void discard_input() override;

 private:
  void close();
  const Paths& paths_;
  int fd_ = -1;
  int number_ = 0;
};

}  // namespace orvexa
