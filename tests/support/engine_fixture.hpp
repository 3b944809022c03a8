#pragma once
// One engine in a test: its own data directory with settings written beforehand, a simulated
// platform and clipboard, a free port on loopback, discovery on loopback only, and helpers that
// wait for what the engine tells the shell.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "quolla-core/async/blocking_pool.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "quolla-core/engine/start.hpp"
#include "quolla-core/platform/sim/sim_clipboard.hpp"
#include "quolla-core/platform/sim/sim_platform.hpp"
#include "support/temp_dir.hpp"

namespace quolla::test {

// A port that is free for both TCP and UDP on loopback at the time of asking.
std::uint16_t free_loopback_port();

// The computer with this device id in a snapshot, or null.
const engine::PeerView* find_peer(const engine::AppState& s, const std::string& id);

// The one other computer a test engine knows, or null; whether it is connected and has greeted.
const engine::PeerView* other(const engine::AppState& s);
bool other_connected(const engine::AppState& s);

class EngineFixture;
// Makes both trust each other before they start, each knowing where the other listens.
void pre_pair(EngineFixture& a, EngineFixture& b);
// Pairs both beforehand, starts them and waits until each shows the other connected.
bool start_paired(EngineFixture& a, EngineFixture& b);

class EngineFixture {
 public:
  EngineFixture();
  ~EngineFixture();

  // Written to settings.json before start. Defaults: a free port, broadcast off.
  config::Settings settings;
  bool write_settings = true;
  std::optional<std::uint16_t> port_override;
  // Off: no discovery socket, so that the engine loop is the only task on a manual clock.
  bool allow_discovery = true;
  std::shared_ptr<net::Clock> clock = net::steady_clock();
  std::shared_ptr<sim::SimPlatform> platform = std::make_shared<sim::SimPlatform>();
  // A real input platform in place of the sim, when set.
  std::shared_ptr<platform::Platform> platform_backend;
  std::shared_ptr<sim::SimClipboard> clipboard = std::make_shared<sim::SimClipboard>();
  // A real clipboard in place of the sim, when set.
  std::shared_ptr<clipboard::ClipboardBackend> clipboard_backend;
  // Where copied files from peers are received: a folder of this engine's own unless a test sets
  // another, never the user's (which every start cleans).
  std::filesystem::path clipboard_folder;
  TempDir dir;

  Result<void> start();
  // Makes this engine's identity before start and returns its public key.
  crypto::PublicKey make_identity();
  // Adds a trusted peer to peers.json before start.
  void trust(const crypto::PublicKey& key, const std::string& name, std::optional<std::string> last_address);
  engine::EngineHandle& handle() { return *handle_; }
  // The io thread's executor, which runs the engine and its sessions.
  asio::any_io_executor executor() { return io_.get_executor(); }
  std::filesystem::path data_dir() const { return dir.path() / "data"; }

  // Runs an engine request to its end from the test's thread.
  template <class T> T run(asio::awaitable<T> request) {
    return asio::co_spawn(io_, std::move(request), asio::use_future).get();
  }

  // The first snapshot that satisfies the predicate, or none after the time-out.
  std::optional<engine::AppState> wait_for_state(std::function<bool(const engine::AppState&)> pred,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Asks the engine for its state until the predicate holds; none after the time-out. Unlike the
  // published snapshots this also sees what changes without a publication (round-trip times).
  std::optional<engine::AppState> poll_state(std::function<bool(const engine::AppState&)> pred,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The first notice (of all so far) that satisfies the predicate, or none after the time-out.
  std::optional<engine::UiEvent> wait_for_event(std::function<bool(const engine::UiEvent&)> pred,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::vector<engine::UiEvent> ui_events() const;
  // The processor time the engine's io threads have used so far.
  std::chrono::nanoseconds io_cpu_time() const;
  std::size_t state_count() const;
  // Shuts the engine down (once) and waits for its acknowledgement.
  void shutdown();
  // Where the engine runs its blocking work: a test may keep it busy.
  asio::thread_pool& blocking() { return blocking_; }

 private:
  asio::io_context io_{1};  // run by one thread, as the program runs it
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  async::BlockingPool blocking_{2};
  std::vector<std::thread> threads_;
  std::optional<engine::EngineHandle> handle_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<engine::UiEvent> events_;
  bool stopped_ = false;
};

}  // namespace quolla::test
