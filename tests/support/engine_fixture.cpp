/*
 * Builds one engine under test and the helpers that drive it. The constructor picks a loopback
 * port and starts the single io thread. start() saves settings, fills StartOptions from the
 * fixture's public fields, and spawns a coroutine that appends every UI event to a locked list and
 * wakes any waiters. The wait helpers either scan that list or keep asking the engine for its
 * state. Destruction shuts the engine down before it stops and joins the threads. The free helpers
 * pair two fixtures by writing identity and trust files before either one starts.
 */
#include "support/engine_fixture.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>

#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "support/engine_row.hpp"

namespace quolla::test {

// Example: for process id 3 the counter starts at 23757, so the first candidate is 10000 + 23757 %
// 20000 = 13757 and the next is 13767. Every candidate lies in 10000..29999. The function throws
// after 2000 candidates that fail to bind.
std::uint16_t free_loopback_port() {
  // Tests run as parallel processes. Ports the system hands out for port 0 come from the range it
  // also uses for outgoing connections and may be handed out again at once; a range below it,
  // spread by process id and stepping by ten (an engine may move up to nine ports on), keeps
  // concurrent tests from picking the same port.
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
  asio::io_context io;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    auto port = static_cast<std::uint16_t>(10000 + (next.fetch_add(10) % 20000));
    asio::error_code ec;
    asio::ip::tcp::acceptor tcp(io);
    tcp.open(asio::ip::tcp::v4(), ec);
    if (!ec) tcp.bind({asio::ip::address_v4::loopback(), port}, ec);
    asio::ip::udp::socket udp(io);
    if (!ec) udp.open(asio::ip::udp::v4(), ec);
    if (!ec) udp.bind({asio::ip::address_v4::loopback(), port}, ec);
    // Both sockets close when this iteration ends, so the port is free only at the moment of
    // asking and nothing holds it for the caller.
    if (!ec) return port;
  }
  throw std::runtime_error("no free loopback port");
}

// The work guard keeps io_.run() from returning while no handler is queued. The io thread
// therefore lives until the destructor resets the guard.
EngineFixture::EngineFixture() : work_(asio::make_work_guard(io_)) {
  clipboard_folder = dir / "cache" / "quolla" / "Quolla Clipboard";
  settings.network.port = free_loopback_port();
  settings.network.discovery = false;
  // One io thread, as the program runs its engine.
  threads_.emplace_back([this] { io_.run(); });
}

// shutdown() must come first: it runs a request on io_ and blocks until that request finishes, so
// io_ still has to be running. Only after that are the guard released, io_ stopped and the threads
// joined.
EngineFixture::~EngineFixture() {
  shutdown();
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  blocking_.join();
}

Result<void> EngineFixture::start() {
  if (write_settings) {
    if (auto saved = config::save_settings(config::settings_path(data_dir()), settings); !saved) return saved;
  }
  auto [ui_tx, ui_rx] = net::make_unbounded<engine::UiEvent>();
  engine::StartOptions o;
  o.data_dir = data_dir();
  o.clipboard_folder = clipboard_folder;
  o.version = "1.0.0";
  // A real backend set by the test replaces the simulated one. The sim objects still exist but the
  // engine never sees them.
  o.platform = platform_backend ? platform_backend : platform;
  o.clipboard = clipboard_backend ? clipboard_backend : clipboard;
  o.port_override = port_override;
  o.allow_discovery = allow_discovery;
  o.executor = io_.get_executor();
  o.blocking = blocking_.get_executor();
  o.clock = clock;
  o.listen_address = asio::ip::address_v4::loopback();
  o.broadcast_targets = [] { return std::vector<asio::ip::address_v4>{}; };
  auto started = engine::engine_start(std::move(o), std::move(ui_tx));
  if (!started) return tl::unexpected(started.error());
  handle_.emplace(std::move(*started));
  // The coroutine ends when a receive yields nothing. Until then, each event is stored under the
  // lock and every waiter is woken.
  asio::co_spawn(
      io_,
      [this, rx = std::move(ui_rx)]() mutable -> asio::awaitable<void> {
        while (auto event = co_await rx.receive()) {
          std::lock_guard lock(lock_);
          events_.push_back(std::move(*event));
          changed_.notify_all();
        }
      },
      asio::detached);
  // At start the engine reads the clipboard once, for copies an earlier run left: a test that
  // counts reads counts from after it.
  if (!clipboard_backend && !eventually([&] { return clipboard->reads() > 0; }))
    return fail("the engine did not read the clipboard at start");
  return {};
}

// `next` remembers how far the list has been scanned, so each event is tested against the
// predicate once. Events that arrived before the call count too.
std::optional<engine::UiEvent> EngineFixture::wait_for_event(std::function<bool(const engine::UiEvent&)> pred,
                                                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t next = 0;
  for (;;) {
    for (; next < events_.size(); ++next)
      if (pred(events_[next])) return events_[next];
    // A time-out gives up only when no unscanned event is left. Events that arrived at the
    // deadline are still scanned first. After that, wait_until returns at once with a time-out and
    // the function ends.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && next == events_.size()) return std::nullopt;
  }
}

std::optional<engine::AppState> EngineFixture::wait_for_state(std::function<bool(const engine::AppState&)> pred,
                                                              std::chrono::milliseconds timeout) {
  auto found = wait_for_event(
      [&](const engine::UiEvent& e) {
        auto* s = std::get_if<engine::ui::State>(&e);
        return s && pred(*s->state);
      },
      timeout);
  if (!found) return std::nullopt;
  return *std::get<engine::ui::State>(*found).state;
}

// The state is requested every 20 ms, and each answer is tested before the deadline is checked, so
// the last answer is always tested. An empty answer ends the poll at once.
std::optional<engine::AppState> EngineFixture::poll_state(std::function<bool(const engine::AppState&)> pred,
                                                          std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto state = run(handle_->request_state());
    if (state && pred(*state)) return *state;
    if (!state || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<engine::UiEvent> EngineFixture::ui_events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::chrono::nanoseconds EngineFixture::io_cpu_time() const {
  std::chrono::nanoseconds total{0};
  for (const auto& t : threads_) {
    const auto thread = const_cast<std::thread&>(t).native_handle();
#ifdef _WIN32
    // winpthreads has no clock for another thread's time.
    FILETIME created, exited, kernel, user;
    // FILETIME splits a count of 100 ns units into two 32-bit halves. Example: high 0 and low 10
    // make 10 units, which is 1000 ns.
    if (GetThreadTimes(pthread_gethandle(thread), &created, &exited, &kernel, &user)) {
      for (const auto& f : {kernel, user})  // in units of 100 ns
        total += std::chrono::nanoseconds((std::uint64_t{f.dwHighDateTime} << 32 | f.dwLowDateTime) * 100);
    }
#else
    clockid_t clock;
    timespec used{};
    // A thread whose processor clock cannot be read adds nothing to the total.
    if (pthread_getcpuclockid(thread, &clock) == 0 && clock_gettime(clock, &used) == 0)
      total += std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
#endif
  }
  return total;
}

std::size_t EngineFixture::state_count() const {
  std::lock_guard lock(lock_);
  return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const engine::UiEvent& e) {
    return std::holds_alternative<engine::ui::State>(e);
  }));
}

crypto::PublicKey EngineFixture::make_identity() {
  // A failed load throws, so a test stops before it starts an engine without an identity.
  auto existing = load_identity(config::identity_path(data_dir()));  // made when missing
  if (!existing) throw std::runtime_error(existing.error().message);
  return existing->public_key;
}

// Loads peers.json, adds or replaces the entry under the new peer's id, and saves the file again.
// A failed save throws. The peer is always recorded with Os::linux.
void EngineFixture::trust(const crypto::PublicKey& key, const std::string& name,
                          std::optional<std::string> last_address) {
  auto store = load_trust_store(config::peers_path(data_dir()));
  auto peer = new_trusted_peer(key, name, Os::linux);
  peer.last_address = std::move(last_address);
  store.peers[peer.id] = std::move(peer);
  if (auto saved = save_trust_store(store, config::peers_path(data_dir())); !saved)
    throw std::runtime_error(saved.error().message);
}

const engine::PeerView* find_peer(const engine::AppState& s, const std::string& id) {
  for (const auto& p : s.peers)
    if (p.id == id) return &p;
  return nullptr;
}

// Null both when there are no peers and when there are several.
const engine::PeerView* other(const engine::AppState& s) { return s.peers.size() == 1 ? &s.peers[0] : nullptr; }

bool other_connected(const engine::AppState& s) {
  auto* p = other(s);
  // A version set on the peer is what this check takes as the peer having greeted.
  return p && p->status == engine::PeerStatus::connected && p->version;
}

void pre_pair(EngineFixture& a, EngineFixture& b) {
  auto ka = a.make_identity();
  auto kb = b.make_identity();
  a.trust(kb, "Beta", "127.0.0.1:" + std::to_string(b.settings.network.port));
  b.trust(ka, "Alpha", "127.0.0.1:" + std::to_string(a.settings.network.port));
}

bool start_paired(EngineFixture& a, EngineFixture& b) {
  pre_pair(a, b);
  // The && chain stops at the first failure, so a start that fails leaves the second engine
  // unstarted.
  return a.start() && b.start() && a.poll_state(other_connected) && b.poll_state(other_connected);
}

void EngineFixture::shutdown() {
  // Does nothing for an engine that was never started or that has already been shut down. The
  // destructor depends on this after a test has called it itself.
  if (!handle_ || stopped_) return;
  stopped_ = true;
  run(handle_->request_shutdown());
}

}  // namespace quolla::test
