#include "platform/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace orvexa {

namespace {

// The largest UDP payload: a datagram is always read whole by the listener,
// so its true length is known and nothing of it lingers in the socket.
constexpr std::size_t kMaxDatagram = 65535;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::string error_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads one datagram that is known to be waiting (or none, without blocking).
std::optional<UdpDatagram> read_one(int fd, std::vector<std::uint8_t>& buffer, std::size_t max) {
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  const std::size_t want = std::min(max, buffer.size());
  // MSG_TRUNC: the result is the datagram's whole length even when it is
  // longer than what is read.
  const ssize_t n = ::recvfrom(fd, buffer.data(), want, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
  if (n < 0) return std::nullopt;
  UdpDatagram d;
  d.length = static_cast<std::size_t>(n);
  d.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(d.length, want)));
  d.from_port = ntohs(from.sin_port);
  return d;
}

}  // namespace

bool DatagramQueue::push(UdpDatagram d) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_.size() >= limit_) {
    waiting_.pop_front();
    ++dropped_;
    ++untold_;
  }
  waiting_.push_back(std::move(d));
  return !std::exchange(awake_, true);
}

std::optional<UdpDatagram> DatagramQueue::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_.empty()) {
    awake_ = false;
    return std::nullopt;
  }
  UdpDatagram d = std::move(waiting_.front());
  waiting_.pop_front();
  d.dropped_before = std::exchange(untold_, 0);
  return d;
}

std::size_t DatagramQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

std::uint64_t DatagramQueue::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

struct LoopbackUdp::Impl {
  Impl(EventLoop& l, std::uint16_t local, std::uint16_t peer, std::size_t limit)
      : loop(l), local_port(local), peer_port(peer), queue_limit(limit) {}
  EventLoop& loop;
  std::uint16_t local_port;
  std::uint16_t peer_port;
  std::size_t queue_limit;
  int fd = -1;
  int wake[2] = {-1, -1};
  std::thread listener;
  // The receiver as the posted calls see it: cleared on close, on the loop's
  // thread, so a datagram still queued then is dropped rather than handed to
  // an owner that has gone.
  struct Sink {
    Sink(Receiver r, std::size_t l) : receiver(std::move(r)), limit(l), queue(l) {}
    Receiver receiver;
    std::size_t limit;
    DatagramQueue queue;
  };
  std::shared_ptr<Sink> sink;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMaxDatagram);

  void listen() {
    std::vector<std::uint8_t> buf(kMaxDatagram);
    const auto s = sink;
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      auto d = read_one(fd, buf, buf.size());
      if (!d) continue;
      if (s->queue.push(std::move(*d))) post_take(loop, s);
    }
  }

  // Hands the waiting datagrams over, one at a time. One call takes no more
  // than the queue can hold, then leaves the rest to a call of its own, so a
  // steady flood cannot keep the loop from its other events.
  // The call may run after this socket is gone: it holds only the sink.
  static void post_take(EventLoop& loop, const std::shared_ptr<Sink>& s) {
    loop.post([&loop, s] {
      for (std::size_t n = 0; n < s->limit; ++n) {
        if (!s->receiver) return;  // closed: whatever waits is dropped
        auto d = s->queue.take();
        if (!d) return;
        s->receiver(*d);
      }
      if (s->receiver) post_take(loop, s);
    });
  }
};

LoopbackUdp::LoopbackUdp(EventLoop& loop, std::uint16_t local_port, std::uint16_t peer_port,
                         std::size_t queue_limit)
    : impl_(std::make_unique<Impl>(loop, local_port, peer_port, queue_limit)) {}

LoopbackUdp::~LoopbackUdp() { close(); }

std::string LoopbackUdp::open(Receiver receiver) {
  if (impl_->fd >= 0) return {};
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return error_text("socket");
  const sockaddr_in local = loopback(impl_->local_port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::string e = error_text(("bind 127.0.0.1:" + std::to_string(impl_->local_port)).c_str());
    ::close(fd);
    return e;
  }
  impl_->fd = fd;
  if (receiver) {
    if (::pipe2(impl_->wake, O_CLOEXEC) != 0) {
      std::string e = error_text("pipe");
      close();
      return e;
    }
    impl_->sink = std::make_shared<Impl::Sink>(std::move(receiver), impl_->queue_limit);
    impl_->listener = std::thread([impl = impl_.get()] { impl->listen(); });
  }
  return {};
}

bool LoopbackUdp::is_open() const { return impl_->fd >= 0; }

std::uint16_t LoopbackUdp::local_port() const {
  if (impl_->fd < 0) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

std::uint64_t LoopbackUdp::dropped() const { return impl_->sink ? impl_->sink->queue.dropped() : 0; }

std::string LoopbackUdp::send(std::span<const std::uint8_t> bytes) { return send_to(impl_->peer_port, bytes); }

std::string LoopbackUdp::send_to(std::uint16_t port, std::span<const std::uint8_t> bytes) {
  if (impl_->fd < 0) return "the socket is not open";
  const sockaddr_in to = loopback(port);
  for (;;) {
    const ssize_t n = ::sendto(impl_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0) return {};
    if (errno != EINTR) return error_text("sendto");
  }
}

std::optional<UdpDatagram> LoopbackUdp::receive(int timeout_ms, std::size_t max) {
  if (impl_->fd < 0 || impl_->listener.joinable()) return std::nullopt;
  pollfd p{impl_->fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  while (r < 0 && errno == EINTR);
  if (r <= 0 || !(p.revents & POLLIN)) return std::nullopt;
  return read_one(impl_->fd, impl_->buffer, max);
}

void LoopbackUdp::close() {
  if (impl_->listener.joinable()) {
    const char c = 0;
    while (::write(impl_->wake[1], &c, 1) < 0 && errno == EINTR) {
    }
    impl_->listener.join();
  }
  if (impl_->sink) impl_->sink->receiver = nullptr;
  impl_->sink.reset();
  for (int& w : impl_->wake) {
    if (w >= 0) ::close(w);
    w = -1;
  }
  if (impl_->fd >= 0) ::close(impl_->fd);
  impl_->fd = -1;
}

}  // namespace orvexa
