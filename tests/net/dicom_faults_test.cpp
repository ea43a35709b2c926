// What a failed connection or association is called, under a locale that
// translates the system's error texts: the station edition runs in a Qt
// program, which takes the operator's locale (LANG=de_DE.UTF-8) for the
// whole process, DCMTK's messages included. Peers on loopback that fail on
// purpose, one way each.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/dicom.h"
#include "setup/network_page.h"
#include "support.h"
#include "translating_locale.h"

namespace orvexa::net {
namespace {

int bound_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  port = ntohs(a.sin_port);
  return fd;
}

// A listening socket on loopback; `on_accept` (when set) is done with each
// connection on a thread of its own until the peer is destroyed.
class LoopbackPeer {
 public:
  enum class Kind { nobody, silent, full, closes, resets, no_dicom };
  explicit LoopbackPeer(Kind kind) {
    fd_ = bound_socket(port_);
    if (kind == Kind::nobody) {  // the port was free and is again: nothing listens
      ::close(fd_);
      fd_ = -1;
      return;
    }
    ::listen(fd_, kind == Kind::full ? 0 : 8);
    if (kind == Kind::full) {
      // Connections nobody accepts fill the queue; the next one's opening
      // packets are then dropped, so its connection times out.
      for (int i = 0; i < 3; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(c);
      }
      ::usleep(200'000);
      return;
    }
    if (kind == Kind::silent) return;  // the system takes the connection; nobody answers on it
    thread_ = std::thread([this, kind] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        if (kind == Kind::resets) {
          const linger l{1, 0};
          ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (kind == Kind::no_dicom) {
          const char answer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
          (void)!::write(c, answer, sizeof answer - 1);
          ::usleep(200'000);
        }
        ::close(c);
      }
    });
  }
  ~LoopbackPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : fillers_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::vector<int> fillers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

Endpoint at(const std::string& host, int port) {
  Endpoint e;
  e.our_ae = "ORVEXA";
  e.peer = {"PEER", host, port};
  e.timeouts = {1, 1, 1, 2};
  return e;
}

const char* name_of(Fault f) {
  switch (f) {
    case Fault::none: return "none";
    case Fault::refused: return "refused";
    case Fault::timed_out: return "timed_out";
    case Fault::unknown_host: return "unknown_host";
    case Fault::unreachable: return "unreachable";
    case Fault::rejected: return "rejected";
    case Fault::dropped: return "dropped";
    case Fault::tls: return "tls";
    case Fault::failure_status: return "failure_status";
    case Fault::not_supported: return "not_supported";
    case Fault::limit: return "limit";
    case Fault::local: return "local";
    case Fault::io: return "io";
    case Fault::not_started: return "not_started";
    case Fault::device: return "device";
  }
  return "?";
}

TEST(DicomFaults, TheFaultIsTheSameUnderATranslatingLocale) {
  test::TempRoot root;
  test::CLocaleAtEnd restore;
  // The case this guards needs the system's own words to change.
  ASSERT_EQ(test::use_translating_locale(root.dir()), "");

  using K = LoopbackPeer::Kind;
  struct Case {
    const char* what;
    K kind;
    Fault fault;
    const char* begins;  // our words, whatever the locale
  } cases[] = {
      {"nothing listens", K::nobody, Fault::refused, "Connection refused: nothing accepts DICOM connections"},
      {"the association is never answered", K::silent, Fault::timed_out, "Timed out: "},
      {"the connection is never taken", K::full, Fault::timed_out, "Timed out: "},
      {"closed at once", K::closes, Fault::dropped, "The connection to "},
      {"reset at once", K::resets, Fault::dropped, "The connection to "},
      {"not a DICOM peer", K::no_dicom, Fault::dropped, "No association with "},
  };
  for (const auto& c : cases) {
    LoopbackPeer peer(c.kind);
    const Outcome o = echo(at("127.0.0.1", peer.port()));
    EXPECT_STREQ(name_of(o.fault), name_of(c.fault)) << c.what << ": " << o.text;
    EXPECT_EQ(o.text.rfind(c.begins, 0), 0u) << c.what << ": " << o.text;
  }
  const Outcome o = echo(at("no-such-host.invalid", 104));
  EXPECT_STREQ(name_of(o.fault), "unknown_host") << o.text;

  // The same through the worklist query (the station's Worklist button)
  // and the setup window's "Test connection".
  {
    LoopbackPeer nobody(K::nobody);
    std::vector<WorklistItem> items;
    const Outcome w = find_worklist(at("127.0.0.1", nobody.port()), {"20240315", "DX", "ORVEXA", ""}, items);
    EXPECT_STREQ(name_of(w.fault), "refused") << w.text;
    NetworkPage page(root.files());
    page.load("c:\\orvex");  // no settings yet: the defaults
    page.fields.pacs_ae = "PACS";
    page.fields.pacs_host = "127.0.0.1";
    page.fields.pacs_port = std::to_string(nobody.port());
    const Outcome t = page.test(false);
    EXPECT_STREQ(name_of(t.fault), "refused") << t.text;
    EXPECT_EQ(t.text.rfind("Connection refused", 0), 0u) << t.text;
  }
}

}  // namespace
}  // namespace orvexa::net
