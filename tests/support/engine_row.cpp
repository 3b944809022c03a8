/*
 * Makes a row of engine fixtures with discovery off, names that cycle through four, a long
 * heartbeat time-out and an optional shared manual clock. start() writes one layout into every
 * data directory, placing each engine's screen after the one before. Each engine trusts every
 * other one, dialing only those to its right, and the engines start right to left. Ticks then
 * drive a manual clock, and each engine is polled until it shows every other one connected and
 * greeted.
 */
#include "support/engine_row.hpp"

#include <thread>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/layout.hpp"

namespace quolla::test {

EngineRow::EngineRow(std::size_t count, std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {
  // A fifth engine gets "Alpha" again, since the index wraps around at four.
  static const char* const kNames[] = {"Alpha", "beta", "Gamma", "delta"};
  for (std::size_t i = 0; i < count; ++i) {
    auto e = std::make_unique<EngineFixture>();
    e->allow_discovery = false;
    e->settings.general.device_name = kNames[i % std::size(kNames)];
    // Sessions must outlive the real time a test takes while its clock stands still.
    e->settings.network.heartbeat_timeout_secs = 60;
    if (clock_) e->clock = clock_;
    // Each identity is made at construction, so start() can read every peer's public key from its
    // data directory.
    ids_.push_back(device_id(e->make_identity()));
    engines_.push_back(std::move(e));
    screens_.push_back({screen(1920, 1080)});
  }
}

Result<void> EngineRow::start() {
  Layout layout;
  layout.rev = 1;
  layout.author = ids_[0];
  // Each engine sits where the screens before it end. Example: with two default screens, engine 0
  // is at x 0 and engine 1 at x 1920.
  double x = 0;
  for (std::size_t i = 0; i < engines_.size(); ++i) {
    layout.positions[ids_[i]] = Pos{x, 0};
    x += screens_[i].front().width;
  }
  for (std::size_t i = 0; i < engines_.size(); ++i) {
    auto& e = *engines_[i];
    for (std::size_t j = 0; j < engines_.size(); ++j) {
      if (j == i) continue;
      // Only the left one of each pair dials, so no pair ever dials both ways at once.
      auto key = load_identity(config::identity_path(engines_[j]->data_dir()))->public_key;
      std::optional<std::string> address;
      if (j > i) address = "127.0.0.1:" + std::to_string(engines_[j]->settings.network.port);
      e.trust(key, "peer", address);
    }
    if (auto saved = save_layout_file(config::layout_path(e.data_dir()), layout); !saved) return saved;
    e.platform->set_screens(screens_[i]);
  }
  // Right to left: an engine dials its peers as it starts, so those it dials listen by then.
  for (auto e = engines_.rbegin(); e != engines_.rend(); ++e)
    if (auto started = (*e)->start(); !started) return started;
  if (clock_) {
    ticks_.emplace(clock_, engines_.size());
    if (!ticks_->run_to(21)) return fail("the engines did not tick");  // past the first per-second duties
  }
  for (std::size_t i = 0; i < engines_.size(); ++i) {
    // Engine i itself is skipped. Every other id must be found connected and carrying a version.
    auto all_greeted = [&](const engine::AppState& s) {
      for (std::size_t j = 0; j < engines_.size(); ++j) {
        auto* p = j == i ? nullptr : find_peer(s, ids_[j]);
        if (j != i && !(p && p->status == engine::PeerStatus::connected && p->version)) return false;
      }
      return true;
    };
    if (!engines_[i]->poll_state(all_greeted))
      return fail("engine " + std::to_string(i) + " did not greet every other");
  }
  return {};
}

// The condition is tested before the deadline each time, so it always gets at least one test even
// with a zero time-out. After that it is polled every 2 ms.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<platform::InjectEvent> injected(sim::SimPlatform& sim, std::size_t count) {
  (void)eventually([&] { return sim.injected().size() >= count; });
  return sim.injected();
}

}  // namespace quolla::test
