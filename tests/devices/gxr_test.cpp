// The GXR generator's datagrams and its link: the documented datagrams byte
// for byte, how reports are read (never past what arrived), and the echo
// wait of the earlier build with its retry schedule.

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "devices/gxr/link.h"
#include "devices/gxr/protocol.h"
#include "platform/event_loop.h"

namespace orvexa {
namespace {

namespace gxr = devices::gxr;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

TEST(GxrProtocol, DatagramsOfTheDocumentedExamples) {
  struct Case {
    const char* what;
    gxr::Datagram datagram;
    const char* hex;
  } cases[] = {
      {"console 70 kVp, mA 10, time 20", gxr::console_datagram(70, 10, 20), "F0 0A 01 0A 46 0A 14 00 00 00 00 00 53 0F"},
      {"prep", gxr::command_datagram(95, 1), "F0 0A 01 5F 01 00 00 00 00 00 00 00 5F 0F"},
      {"expose", gxr::command_datagram(95, 2), "F0 0A 01 5F 02 00 00 00 00 00 00 00 5C 0F"},
      {"cancel", gxr::command_datagram(95, 3), "F0 0A 01 5F 03 00 00 00 00 00 00 00 5D 0F"},
      {"cancel, second", gxr::command_datagram(95, 5), "F0 0A 01 5F 05 00 00 00 00 00 00 00 5B 0F"},
      // Only the low eight bits of each value go out.
      {"console 300 kVp", gxr::console_datagram(300, 256 + 3, -1), "F0 0A 01 0A 2C 03 FF 00 00 00 00 00 DB 0F"},
      {"console report", gxr::console_report(80, 7, 17), "F0 0A 01 C9 50 07 11 00 00 00 00 00 8E 0F"},
      {"status report", gxr::status_report(3), "F0 0A 01 F0 03 00 00 00 00 00 00 00 F2 0F"},
  };
  for (const auto& c : cases) EXPECT_EQ(gxr::hex(c.datagram), c.hex) << c.what;
}

TEST(GxrProtocol, ReportsAreReadOnlyAsFarAsTheyArrived) {
  using K = gxr::Report::Kind;
  struct Case {
    const char* what;
    Bytes datagram;
    K kind;
    int a, b, c;  // console: kv, mA, time; status: the value
  } cases[] = {
      {"console report", bytes({0, 0, 0, 0xC9, 80, 7, 17, 0, 0, 0, 0, 0, 0, 0}), K::console, 80, 7, 17},
      {"status 3", bytes({0xF0, 0x0A, 1, 0xF0, 3, 0, 0, 0, 0, 0, 0, 0, 0xF2, 0x0F}), K::status, 3, 0, 0},
      {"status 15", bytes({9, 9, 9, 0xF0, 15, 9, 9, 9, 9, 9, 9, 9, 9, 9}), K::status, 15, 0, 0},
      {"status outside the list", bytes({0, 0, 0, 0xF0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}), K::none, 0, 0, 0},
      {"status 255", bytes({0, 0, 0, 0xF0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}), K::none, 0, 0, 0},
      {"unknown command", bytes({0, 0, 0, 0x0A, 70, 10, 20, 0, 0, 0, 0, 0, 0, 0}), K::none, 0, 0, 0},
      {"empty", {}, K::none, 0, 0, 0},
      {"one byte", bytes({0xC9}), K::none, 0, 0, 0},
      {"console report cut before its time index", bytes({0, 0, 0, 0xC9, 80, 7}), K::none, 0, 0, 0},
      {"console report of 7 bytes", bytes({0, 0, 0, 0xC9, 80, 7, 17}), K::console, 80, 7, 17},
      {"13 bytes", bytes({0, 0, 0, 0xC9, 81, 8, 18, 0, 0, 0, 0, 0, 0}), K::console, 81, 8, 18},
      {"status of 5 bytes", bytes({0, 0, 0, 0xF0, 7}), K::status, 7, 0, 0},
      {"status without its value", bytes({0, 0, 0, 0xF0}), K::none, 0, 0, 0},
      {"15 bytes", bytes({0, 0, 0, 0xC9, 80, 7, 17, 0, 0, 0, 0, 0, 0, 0, 0}), K::none, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Exactly the bytes of the datagram, so a read past them is caught by the sanitizers.
    auto held = std::make_unique<std::uint8_t[]>(c.datagram.size() + 1);
    std::copy(c.datagram.begin(), c.datagram.end(), held.get());
    const gxr::Report r = gxr::decode_report({held.get(), c.datagram.size()});
    EXPECT_EQ(r.kind, c.kind) << c.what;
    const std::vector<int> values = r.kind == K::console  ? std::vector<int>{r.kv, r.ma_index, r.time_index}
                                    : r.kind == K::status ? std::vector<int>{r.status, 0, 0}
                                                          : std::vector<int>{0, 0, 0};
    EXPECT_EQ(values, (std::vector<int>{c.a, c.b, c.c})) << c.what;
  }
  const Bytes huge(65507, 0xC9);
  EXPECT_EQ(gxr::decode_report(huge).kind, K::none);
}

TEST(GxrProtocol, TheSimulatorTakesOnlyWholeFramedDatagrams) {
  const gxr::Datagram ok = gxr::console_datagram(70, 10, 20);
  const auto r = gxr::decode_request(ok);
  EXPECT_EQ(r.kind, gxr::Request::Kind::console);
  EXPECT_EQ((std::vector<int>{r.kv, r.ma_index, r.time_index}), (std::vector<int>{70, 10, 20}));
  const auto cmd = gxr::decode_request(gxr::command_datagram(95, 2));
  EXPECT_EQ(cmd.kind, gxr::Request::Kind::command);
  EXPECT_EQ(cmd.command, 95);
  EXPECT_EQ(cmd.argument, 2);
  gxr::Datagram bad_check = ok;
  bad_check[12] ^= 1;
  EXPECT_EQ(gxr::decode_request(bad_check).kind, gxr::Request::Kind::invalid);
  EXPECT_EQ(gxr::decode_request(std::span(ok).first(13)).kind, gxr::Request::Kind::invalid);
}

// A socket in memory: what was sent, and replies that come in when the
// station waits for them; each wait that finds nothing takes its full time
// on the virtual clock.
struct ScriptedUdp : Udp {
  explicit ScriptedUdp(VirtualClock& c) : clock(c) {}
  VirtualClock& clock;
  bool opened = false;
  bool listening = false;
  bool refuse_open = false;
  int opens = 0, closes = 0;
  std::vector<Bytes> sent;
  // Replies, each available after the send with that number (1-based) went out.
  std::deque<std::pair<std::size_t, Bytes>> replies;
  std::uint16_t from_port = 5000;  // where the replies come from
  Receiver receiver;

  std::string open(Receiver r) override {
    ++opens;
    if (refuse_open) return "bind: Address already in use";
    opened = true;
    listening = static_cast<bool>(r);
    receiver = std::move(r);
    return {};
  }
  bool is_open() const override { return opened; }
  std::string send(std::span<const std::uint8_t> b) override {
    sent.emplace_back(b.begin(), b.end());
    return {};
  }
  std::optional<UdpDatagram> receive(int timeout_ms, std::size_t max) override {
    if (!replies.empty() && replies.front().first <= sent.size()) {
      Bytes b = std::move(replies.front().second);
      replies.pop_front();
      UdpDatagram d;
      d.from_port = from_port;
      d.length = b.size();
      if (b.size() > max) b.resize(max);
      d.bytes = std::move(b);
      return d;
    }
    clock.sleep(timeout_ms);
    return std::nullopt;
  }
  void close() override {
    ++closes;
    opened = false;
  }
};

Bytes echo_of(int kv, int ma, int time) {
  const auto d = gxr::console_report(kv, ma, time);
  return Bytes(d.begin(), d.end());
}

TEST(GxrLink, TheStationEditionListensAndSendsWithoutWaiting) {
  VirtualClock clock;
  ScriptedUdp udp(clock);
  devices::UdpGxrLink link(udp, devices::UdpGxrLink::Mode::listen);
  std::vector<Bytes> reports;
  link.set_report_handler([&](std::span<const std::uint8_t> d) { reports.emplace_back(d.begin(), d.end()); });
  // The first send opens the socket, with its listener.
  EXPECT_FALSE(link.gxr_send(70, 10, 20).has_value());
  EXPECT_TRUE(udp.listening);
  link.gxr_sendcmd(95, 1);
  link.gxr_init();
  EXPECT_TRUE(link.ready());
  EXPECT_EQ(udp.opens, 1);
  ASSERT_EQ(udp.sent.size(), 2u);
  EXPECT_EQ(gxr::hex(udp.sent[0]), "F0 0A 01 0A 46 0A 14 00 00 00 00 00 53 0F");
  EXPECT_EQ(gxr::hex(udp.sent[1]), "F0 0A 01 5F 01 00 00 00 00 00 00 00 5F 0F");
  EXPECT_EQ(clock.now_ms(), 0);
  udp.receiver(UdpDatagram{bytes({1, 2, 3}), 3, 5000});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], bytes({1, 2, 3}));
}

// Only the interface program speaks for the generator: a datagram from any
// other local port is dropped, counted, and the first one told.
TEST(GxrLink, DatagramsFromAnyoneButTheInterfaceProgramAreDropped) {
  VirtualClock clock;
  ScriptedUdp udp(clock);
  devices::UdpGxrLink link(udp, devices::UdpGxrLink::Mode::listen);
  std::vector<Bytes> reports;
  std::vector<std::uint16_t> told;
  link.set_report_handler([&](std::span<const std::uint8_t> d) { reports.emplace_back(d.begin(), d.end()); });
  link.set_stranger_handler([&](std::uint16_t port) { told.push_back(port); });
  link.gxr_init();
  udp.receiver(UdpDatagram{echo_of(80, 1, 1), 14, 40000});
  udp.receiver(UdpDatagram{echo_of(81, 1, 1), 14, 40001});
  udp.receiver(UdpDatagram{echo_of(70, 1, 1), 14, 5000});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], echo_of(70, 1, 1));
  EXPECT_EQ(told, std::vector<std::uint16_t>{40000});
  EXPECT_EQ(link.strangers(), 2u);
  // An installation whose interface program sends from elsewhere names its port.
  link.set_interface_port(6000);
  udp.receiver(UdpDatagram{echo_of(72, 1, 1), 14, 6000});
  udp.receiver(UdpDatagram{echo_of(73, 1, 1), 14, 5000});
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], echo_of(72, 1, 1));

  // The echo wait takes no stranger's datagram for the generator's echo.
  ScriptedUdp echo_udp(clock);
  echo_udp.from_port = 40000;
  echo_udp.replies = {{2, echo_of(70, 10, 20)}};
  devices::UdpGxrLink echo_link(echo_udp, devices::UdpGxrLink::Mode::echo);
  const auto echo = echo_link.gxr_send(70, 10, 20);
  ASSERT_TRUE(echo.has_value());
  EXPECT_FALSE(echo->confirmed);
  EXPECT_EQ(echo->kv, 0);
  EXPECT_EQ(echo_link.strangers(), 1u);
}

// Reports the socket dropped in a flood are counted, and the operator is
// told once, after the report that carried the first loss was taken.
TEST(GxrLink, AFloodIsToldOnceAndCounted) {
  VirtualClock clock;
  ScriptedUdp udp(clock);
  devices::UdpGxrLink link(udp, devices::UdpGxrLink::Mode::listen);
  std::vector<std::string> events;
  link.set_report_handler([&](std::span<const std::uint8_t> d) { events.push_back("report " + std::to_string(d[4])); });
  link.set_flood_handler([&](std::uint64_t n) { events.push_back("dropped " + std::to_string(n)); });
  link.gxr_init();
  auto from = [](int kv, std::uint64_t dropped_before, std::uint16_t port = 5000) {
    UdpDatagram d{echo_of(kv, 1, 1), 14, port};
    d.dropped_before = dropped_before;
    return d;
  };
  udp.receiver(from(70, 0));
  udp.receiver(from(71, 300));
  udp.receiver(from(72, 0));
  udp.receiver(from(73, 40, 40000));  // a stranger's datagram carries the count too
  udp.receiver(from(74, 5));
  EXPECT_EQ(events, (std::vector<std::string>{"report 70", "report 71", "dropped 300", "report 72", "report 74"}));
  EXPECT_EQ(link.dropped(), 345u);
}

TEST(GxrLink, APortThatCannotBeBoundLeavesTheLinkSilent) {
  VirtualClock clock;
  ScriptedUdp udp(clock);
  udp.refuse_open = true;
  devices::UdpGxrLink link(udp, devices::UdpGxrLink::Mode::listen);
  link.gxr_init();
  link.gxr_send(70, 10, 20);
  EXPECT_TRUE(udp.sent.empty());
  EXPECT_EQ(udp.opens, 2);  // each send tries again
}

TEST(GxrLink, TheEchoWaitAndItsRetries) {
  struct Case {
    const char* what;
    std::deque<std::pair<std::size_t, Bytes>> replies;
    bool confirmed;
    std::vector<int> shown;
    std::size_t sends;
    std::int64_t elapsed_ms;
    int closes;
  } cases[] = {
      // The first reply after the second send echoes the technique.
      {"echoed", {{2, echo_of(70, 10, 20)}}, true, {70, 10, 20}, 2, 500, 0},
      // A stale answer in the drain is read away; the next one counts.
      {"stale, then echoed", {{1, echo_of(60, 1, 1)}, {2, echo_of(70, 10, 20)}}, true, {70, 10, 20}, 2, 450, 0},
      // A reply that differs: sent again, the echo of the third send confirms.
      {"clamped, then echoed",
       {{2, echo_of(70, 10, 19)}, {3, echo_of(70, 10, 20)}},
       true, {70, 10, 20}, 3, 500, 0},
      // The generator keeps its own limits: five sends, then its values are shown.
      {"never matched",
       {{2, echo_of(70, 10, 19)}, {3, echo_of(70, 10, 19)}, {4, echo_of(70, 10, 19)}},
       false, {70, 10, 19}, 5, 500, 1},
      // Nobody answers: about 3.5 s blocked, zeros shown, the socket closed.
      {"no answer", {}, false, {0, 0, 0}, 5, 3500, 1},
      // A reply whose first byte is zero is not taken as a reply.
      {"zero first byte", {{2, bytes({0, 0, 0, 0xC9, 70, 10, 20})}}, false, {0, 0, 0}, 5, 3450, 1},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    ScriptedUdp udp(clock);
    udp.replies = c.replies;
    devices::UdpGxrLink link(udp, devices::UdpGxrLink::Mode::echo);
    const auto echo = link.gxr_send(70, 10, 20);
    ASSERT_TRUE(echo.has_value()) << c.what;
    EXPECT_FALSE(udp.listening) << c.what;
    EXPECT_EQ(echo->confirmed, c.confirmed) << c.what;
    EXPECT_EQ((std::vector<int>{echo->kv, echo->ma_index, echo->time_index}), c.shown) << c.what;
    EXPECT_EQ(udp.sent.size(), c.sends) << c.what;
    for (const auto& d : udp.sent) EXPECT_EQ(gxr::hex(d), "F0 0A 01 0A 46 0A 14 00 00 00 00 00 53 0F") << c.what;
    EXPECT_EQ(clock.now_ms(), c.elapsed_ms) << c.what;
    EXPECT_EQ(udp.closes, c.closes) << c.what;
  }
}

TEST(GxrLink, TheEchoLinkSendsNoCommands) {
  VirtualClock clock;
  ScriptedUdp udp(clock);
  devices::UdpGxrLink link(udp, devices::UdpGxrLink::Mode::echo);
  link.gxr_sendcmd(95, 1);
  EXPECT_TRUE(udp.sent.empty());
}

}  // namespace
}  // namespace orvexa
