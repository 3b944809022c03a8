#pragma once
// Engines in a row on loopback, each with a simulated platform and one screen, every one paired
// with every other, arranged left to right in order: the pointer leaves one computer's right edge
// for the next one's left edge. The tests play the user through each engine's sim platform.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"
#include "support/manual_clock.hpp"
#include "support/ticks.hpp"

namespace quolla::test {

inline constexpr std::uint32_t kKeyA = 0x70004;
inline constexpr std::uint32_t kLCtrl = 0x700E0, kLShift = 0x700E1, kLAlt = 0x700E2, kRAlt = 0x700E6;

inline Screen screen(double width, double height, double scale = 1.0) {
  return Screen{"1", "Main", 0, 0, width, height, scale, true};
}

class EngineRow {
 public:
  // With a clock, every engine runs on it and the row's ticks drive them.
  explicit EngineRow(std::size_t count, std::shared_ptr<ManualClock> clock = nullptr);

  // Before start: each engine's screens (one 1920 x 1080 screen by default) and settings.
  std::vector<Screen>& screens(std::size_t i) { return screens_[i]; }
  config::Settings& settings(std::size_t i) { return engines_[i]->settings; }

  // Starts every engine and waits until each has greeted every other; the failure otherwise.
  Result<void> start();

  EngineFixture& engine(std::size_t i) { return *engines_[i]; }
  sim::SimPlatform& sim(std::size_t i) { return *engines_[i]->platform; }
  const std::string& id(std::size_t i) const { return ids_[i]; }
  engine::AppState state(std::size_t i) { return *engines_[i]->run(engines_[i]->handle().request_state()); }
  // Waits until engine i has handled everything its hooks reported so far: hook events come
  // before commands.
  void settle(std::size_t i) { (void)state(i); }
  // Sends a command and waits until the engine has run it.
  void command(std::size_t i, engine::EngineCommand c) {
    engines_[i]->handle().send_command(std::move(c));
    settle(i);
  }
  Ticks& ticks() { return *ticks_; }

 private:
  std::shared_ptr<ManualClock> clock_;
  std::vector<std::unique_ptr<EngineFixture>> engines_;
  std::vector<std::vector<Screen>> screens_;
  std::vector<std::string> ids_;
  std::optional<Ticks> ticks_;
};

// Polls until the condition holds; false after the time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the sim has injected at least `count` events and gives them.
std::vector<platform::InjectEvent> injected(sim::SimPlatform& sim, std::size_t count);

}  // namespace quolla::test
