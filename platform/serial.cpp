/*
 * Holds at most one serial device at a time, as a descriptor with its COM number beside it, and
 * locks it so that other programs which lock their ports can tell it is taken. Opening stores that
 * pair only after the lock and the line settings have succeeded, so a failed open leaves no port
 * open, not even the earlier one. Writing needs an open port and gives it up on an error, after
 * which the caller has to open again.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvexa {

namespace {

std::string port_name(int number) { return "COM" + std::to_string(number); }

std::string error_text(const char* what, int number, int err) {
  return std::string(what) + " " + port_name(number) + ": " + std::strerror(err) + ".";
}

}  // namespace

PosixSerial::~PosixSerial() { close(); }

void PosixSerial::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  number_ = 0;
}

PortState PosixSerial::probe(int number) {
  if (number <= 0) return PortState::absent;
  // The lock belongs to the open descriptor, so opening our own port a second time would find it
  // locked and report it as held elsewhere.
  if (fd_ >= 0 && number == number_) return PortState::free;  // ours
  const auto device = paths_.serial_device(number);
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY ? PortState::held_elsewhere : PortState::absent;
  // Programs that hold a port lock it; a port opened exclusively answers EBUSY above.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held ? PortState::held_elsewhere : PortState::free;
}

std::string PosixSerial::open(int number) {
  if (fd_ >= 0 && number == number_) return {};
  close();
  const auto device = paths_.serial_device(number);
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error_text("Cannot open", number, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close(), which may change errno.
    const int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? port_name(number) + " is held by another program." : error_text("Cannot open", number, e);
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return e == ENOTTY ? port_name(number) + " (" + device.string() + ") is not a serial port."
                       : error_text("Cannot set up", number, e);
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both at 0 a read returns at once even when nothing has arrived, which ends the loop in
  // discard_input().
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B19200);
  ::cfsetospeed(&t, B19200);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return error_text("Cannot set up", number, e);
  }
  // Raised control lines; a pseudo-terminal has none, which does not matter.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);
  fd_ = fd;
  number_ = number;
  return {};
}

std::string PosixSerial::write(std::string_view bytes) {
  if (fd_ < 0) return "No serial port is open.";
  size_t done = 0;
  // Counted over the whole call and not reset by progress: 99 waits of about 1 ms are allowed, and
  // the 100th full buffer is an error.
  int stalls = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && ++stalls < 100) {
      ::usleep(1000);  // the output buffer is full: a frame is 15 bytes, this is brief
      continue;
    }
    // A write that returns 0 sets no errno, so EIO stands in for it.
    const int e = n < 0 ? errno : EIO;
    // close() sets number_ to 0, and the error text still needs the port's number.
    const int number = number_;
    close();  // a port that hung up is opened anew by the next frame
    return error_text("Cannot write to", number, e);
  }
  return {};
}

void PosixSerial::discard_input() {
  if (fd_ < 0) return;
  char buf[256];
  while (::read(fd_, buf, sizeof buf) > 0) {
  }
}

}  // namespace orvexa
