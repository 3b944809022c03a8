/*
 * Implements the app::Shell interface for tests by turning each window, tray, notification, path
 * and exit request into a text line in a mutex-guarded list, so a test can assert the exact order
 * in which shell code asked for them. Tests steer the answers through the public fields focused,
 * shown, tray and reveal_answers. Calls may arrive from runtime or engine threads, so record wakes
 * waiters and wait_for lets a test block until enough calls have arrived instead of sleeping.
 */
#pragma once
// A window-and-tray layer that records what the shell asked of it, in order.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app/shell.hpp"

namespace quolla::test {

class FakeShell final : public app::Shell {
 public:
  app::StateRegistry& state() override { return state_; }
  app::Runtime& runtime() override { return runtime_; }
  // Recorded as the event name, one space, then the payload, which is the form the notice tests
  // compare against.
  void emit(std::string_view event, std::string payload) override { record(std::string(event) + " " + payload); }
  // The payload is built at once; when it yields nothing, no emit happens and nothing is recorded.
  void emit_once_loaded(std::string_view event, std::function<std::optional<std::string>()> payload) override {
    if (auto made = payload()) emit(event, std::move(*made));
  }
  void show_main_window() override { record("show window"); }
  void hide_main_window() override { record("hide window"); }
  void minimize_main_window() override { record("minimize window"); }
  bool tray_available() override { return tray; }
  std::optional<bool> main_window_focused() override { return focused; }
  bool main_window_shown() override { return shown; }
  // For example, text "Sharing paused" with paused set records "tray Sharing paused paused".
  void set_tray_status(std::string text, bool locked, bool paused) override {
    record("tray " + text + (locked ? " locked" : "") + (paused ? " paused" : ""));
  }
  void set_tray_tooltip(std::string text) override { record("tooltip " + text); }
  void notify(std::string title, std::string body) override { record("notify " + title + ": " + body); }
  Result<> open_path(const std::string& path) override {
    record("open " + path);
    return {};
  }
  Result<> reveal_path(const std::string& path) override {
    record("reveal " + path);
    // A default shared_future is not valid, so reveals return at once unless a test assigned a
    // future, which then blocks the calling thread.
    if (reveal_answers.valid()) reveal_answers.wait();  // a file manager that takes its time
    return {};
  }
  void set_launch_at_login(bool enable) override { record(enable ? "launch at login" : "no launch at login"); }
  void exit(int code) override { record("exit " + std::to_string(code)); }

  std::optional<bool> focused;
  // Atomic so a test can flip them while another thread reads them.
  std::atomic<bool> shown = true;
  std::atomic<bool> tray = true;
  // When set, a reveal waits for it.
  std::shared_future<void> reveal_answers;

  // Returns a copy taken under the lock, so later records cannot change what the caller inspects.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until n calls were made (or a few seconds passed) and returns them.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    // After five seconds it returns whatever is there, possibly fewer than n calls; the predicate
    // also absorbs spurious wakeups.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  app::StateRegistry state_;
  app::Runtime runtime_{1};
};

}  // namespace quolla::test
