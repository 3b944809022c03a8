// A file sent over a link with a long round trip, beside plain TCP on the same link in the same
// run. The link is made here: two network namespaces, a TAP device in each, and a thread that
// relays every frame from one to the other once it is 20 ms old (this kernel has no netem). TCP
// on either side sees a plain Ethernet link with a 40 ms round trip and keeps its own window and
// acknowledgements. Needs root; nothing runs in the namespaces but the benchmark's own sockets.
// Run in Release.
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "quolla-core/files/manifest.hpp"
#include "support/file_transfer.hpp"
#include "support/session_pair.hpp"

namespace {

using namespace quolla;
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr auto kOneWay = std::chrono::milliseconds(20);
constexpr std::uint64_t kFileSize = 64 << 20;
// Frames waiting in one direction, past which the link drops them as a full router queue would.
constexpr std::size_t kMaxWaitingFrames = 65536;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Closes a descriptor once.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Two network namespaces, a and b, joined by a link of kOneWay each way: 10.251.0.1 in a,
// 10.251.0.2 in b, each on a TAP device "far0" whose frames the relay thread carries over.
class FarLink {
 public:
  enum Side { a = 0, b = 1 };

  // Runs f on the calling thread in that side's namespace: what it opens stays there.
  template <class F> auto in(Side side, F f) {
    if (::setns(ns_[side].fd, CLONE_NEWNET) != 0) throw std::runtime_error("setns failed");
    struct Back {
      int fd;
      ~Back() { (void)::setns(fd, CLONE_NEWNET); }
    } back{own_.fd};
    return f();
  }

  FarLink() {
    if (::geteuid() != 0) throw std::runtime_error("needs root, for the network namespaces");
    own_ = Fd(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
    for (int side : {a, b}) {
      names_[side] = fmt::format("quolla-far-{}-{}", side == a ? 'a' : 'b', ::getpid());
      run("ip netns add " + names_[side]);
      made_[side] = true;
      ns_[side] = Fd(::open(("/run/netns/" + names_[side]).c_str(), O_RDONLY | O_CLOEXEC));
      if (ns_[side].fd < 0) throw std::runtime_error("cannot open namespace " + names_[side]);
      taps_[side] = in(static_cast<Side>(side), [] {
        Fd tap(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
        ifreq request{};
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strncpy(request.ifr_name, "far0", IFNAMSIZ - 1);
        if (tap.fd < 0 || ::ioctl(tap.fd, TUNSETIFF, &request) != 0) throw std::runtime_error("no TAP device");
        return tap;
      });
      const auto ns = "ip -n " + names_[side];
      run(ns + " link set lo up");
      run(fmt::format("{} addr add {}/24 dev far0", ns, address(static_cast<Side>(side)).to_string()));
      run(ns + " link set far0 up");
    }
    relay_ = std::thread([this] { relay(); });
  }

  ~FarLink() {
    if (relay_.joinable()) {
      stop_ = true;
      const std::uint64_t one = 1;
      (void)::write(wake_.fd, &one, sizeof one);
      relay_.join();
    }
    for (auto& tap : taps_) tap = Fd();
    for (int side : {a, b})
      if (made_[side]) (void)std::system(("ip netns del " + names_[side]).c_str());
  }

  static asio::ip::address_v4 address(Side side) {
    return asio::ip::make_address_v4(side == a ? "10.251.0.1" : "10.251.0.2");
  }

 private:
  struct Frame {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
  };

  // Reads each side's frames as they come and writes them to the other side once due.
  void relay() {
    std::array<std::deque<Frame>, 2> waiting;  // read from side i, for the other side
    std::vector<std::uint8_t> buffer(1 << 16);
    while (!stop_) {
      auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(50));
      const auto now = Clock::now();
      for (const auto& q : waiting)
        if (!q.empty())
          wait = std::min<std::chrono::nanoseconds>(wait, std::max(q.front().due - now, Clock::duration{}));
      pollfd fds[3] = {{taps_[a].fd, POLLIN, 0}, {taps_[b].fd, POLLIN, 0}, {wake_.fd, POLLIN, 0}};
      const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                             static_cast<long>(wait.count() % 1'000'000'000)};
      if (::ppoll(fds, 3, &timeout, nullptr) < 0 && errno != EINTR) return;
      for (int side : {a, b}) {
        if (!(fds[side].revents & POLLIN)) continue;
        for (int n = 0; n < 256; ++n) {
          const auto got = ::read(taps_[side].fd, buffer.data(), buffer.size());
          if (got <= 0) break;
          if (waiting[side].size() >= kMaxWaitingFrames) continue;
          waiting[side].push_back({Clock::now() + kOneWay, {buffer.begin(), buffer.begin() + got}});
        }
      }
      const auto later = Clock::now();
      for (int side : {a, b}) {
        auto& q = waiting[side];
        while (!q.empty() && q.front().due <= later) {
          (void)::write(taps_[1 - side].fd, q.front().bytes.data(), q.front().bytes.size());
          q.pop_front();
        }
      }
    }
  }

  std::array<std::string, 2> names_;
  std::array<bool, 2> made_{};
  std::array<Fd, 2> ns_;
  std::array<Fd, 2> taps_;
  Fd own_;
  Fd wake_{::eventfd(0, EFD_CLOEXEC)};
  std::atomic<bool> stop_{false};
  std::thread relay_;
};

// Plain TCP over the link: kFileSize bytes from a to b with the system's own settings, one
// connection; the seconds from the first byte written until the last is read.
double plain_tcp(FarLink& link) {
  Fd listener(link.in(FarLink::b, [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  socklen_t length = sizeof at;
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener.fd, 1) != 0 ||
      ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    throw std::runtime_error("cannot listen in b");
  Clock::time_point end;
  std::thread reader([&] {
    Fd in(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    std::vector<char> buffer(1 << 20);
    std::uint64_t got = 0;
    while (got < kFileSize) {
      const auto n = ::read(in.fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    end = Clock::now();
  });
  Fd out(link.in(FarLink::a, [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }));
  sockaddr_in to = at;
  to.sin_addr.s_addr = htonl(FarLink::address(FarLink::b).to_uint());
  if (::connect(out.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::shutdown(listener.fd, SHUT_RDWR);
    reader.join();
    throw std::runtime_error("cannot connect to b");
  }
  const std::vector<char> data(1 << 20, 0x5a);
  const auto start = Clock::now();
  for (std::uint64_t sent = 0; sent < kFileSize;) {
    const auto n = ::write(out.fd, data.data(), std::min<std::uint64_t>(data.size(), kFileSize - sent));
    if (n <= 0) break;
    sent += static_cast<std::uint64_t>(n);
  }
  reader.join();
  return std::chrono::duration<double>(end - start).count();
}

std::uint64_t micros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// A Ping from session a every 10 ms, each timed by its Pong, as the heartbeat would be timed
// while a file crosses.
class Pinger {
 public:
  explicit Pinger(bench::SessionPair& pair) : pair_(pair) {
    asio::co_spawn(pair.io, take_pongs(), asio::detached);
    thread_ = std::thread([this] {
      for (auto next = Clock::now(); running_; next += std::chrono::milliseconds(10)) {
        net::session_send(*pair_.a, protocol::Ping{micros()});
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Pinger() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> round_trips_ms() {
    std::lock_guard lock(mutex_);
    return round_trips_;
  }

 private:
  asio::awaitable<void> take_pongs() {
    while (auto event = co_await pair_.a_events.second.receive()) {
      auto* m = std::get_if<net::session_event::Message>(&*event);
      if (!m) co_return;
      if (auto* pong = std::get_if<protocol::Pong>(&m->message)) {
        std::lock_guard lock(mutex_);
        round_trips_.push_back(static_cast<double>(micros() - pong->time_ms) / 1000.0);
      }
    }
  }

  bench::SessionPair& pair_;
  std::atomic<bool> running_{true};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<double> round_trips_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Sessions with a in one namespace and b in the other, each socket set as the program sets it.
bench::Route far_route(FarLink& link) {
  return {[&link](asio::io_context& io) {
            return link.in(FarLink::b, [&] { return tcp::acceptor(io, tcp::endpoint(tcp::v4(), 0)); });
          },
          [&link](asio::io_context& io) {
            return link.in(FarLink::a, [&] {
              tcp::socket socket(io);
              socket.open(tcp::v4());
              return socket;
            });
          },
          FarLink::address(FarLink::b)};
}

// The send and receive workers over a fresh session pair across the link, and plain TCP on a
// fresh connection, in turns. Each transfer is set against the plain TCP runs on either side of
// it; `ratio` is the median of those. Pings cross the session meanwhile: their round trips over
// all runs, against the link's own 40 ms.
void BM_FileOverAFarLink(benchmark::State& state) {
  try {
    FarLink link;
    bench::Scratch scratch(kFileSize);
    asio::thread_pool blocking(2);
    std::vector<std::filesystem::path> paths{scratch.file()};
    const auto manifest = files::build_manifest(paths).value();
    std::vector<double> files_speeds, tcp_speeds{double(kFileSize) / plain_tcp(link)}, pings;
    for (auto _ : state) {
      bench::SessionPair pair(1, true, far_route(link));
      Pinger pinger(pair);
      const auto start = Clock::now();
      if (!bench::transfer(pair, blocking, manifest, scratch.dst(), files_speeds.size() + 1))
        return state.SkipWithError("the transfer failed");
      const std::chrono::duration<double> took = Clock::now() - start;
      pinger.stop();
      const auto round_trips = pinger.round_trips_ms();
      pings.insert(pings.end(), round_trips.begin(), round_trips.end());
      state.SetIterationTime(took.count());
      files_speeds.push_back(double(kFileSize) / took.count());
      tcp_speeds.push_back(double(kFileSize) / plain_tcp(link));
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < files_speeds.size(); ++i)
      ratios.push_back(2 * files_speeds[i] / (tcp_speeds[i] + tcp_speeds[i + 1]));
    state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
    state.counters["files_MBps"] = bench::median(files_speeds) / 1e6;
    state.counters["tcp_MBps"] = bench::median(tcp_speeds) / 1e6;
    state.counters["ratio"] = bench::median(ratios);
    state.counters["ping_p50_ms"] = percentile(pings, 0.5);
    state.counters["ping_p99_ms"] = percentile(pings, 0.99);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_FileOverAFarLink)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
