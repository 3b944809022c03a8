// The engine without a window for Windows: it runs the engine on the Windows input platform and
// clipboard with the data directory, settings and daily log files of the desktop program, takes
// its commands from the console (console_commands.hpp), shows there what the page would
// (console_report.hpp) and stops cleanly when the console closes or the session ends.
#include <condition_variable>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

// After asio, which includes winsock2.h before windows.h as it must.
#include <windows.h>

#include "quolla-core/log.hpp"
#include "shell/app/backends.hpp"
#include "shell/app/program_start.hpp"
#include "shell/windows_engine/console_commands.hpp"
#include "shell/windows_engine/console_report.hpp"
#include "shell/windows_engine/session_end.hpp"

namespace quolla::app {
namespace {

// Where the quit paths meet the main thread: they ask and wait until the program has stopped.
class QuitGate {
 public:
  void ask_and_wait() {
    std::unique_lock lock(mutex_);
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return stopped_; });
  }
  void wait_until_asked() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return asked_; });
  }
  void stopped() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false, stopped_ = false;
};

int run_engine_program() {
  // Typed and printed names are UTF-8, as everywhere in the core.
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  auto start = begin_program();
  if (!start) return 1;
  QuitGate gate;
  quit_on_console_close_or_session_end([&gate] { gate.ask_and_wait(); });

  int code = 0;
  {
    Runtime runtime;
    auto [ui_tx, ui_rx] = net::make_unbounded<engine::UiEvent>();
    auto engine = start_engine(runtime, start->data_dir, std::move(ui_tx));
    if (engine) {
      runtime.spawn(print_notices(std::move(ui_rx)));
      auto [lines_tx, lines_rx] = net::make_unbounded<std::string>();
      runtime.spawn(run_console_commands(std::move(lines_rx), *engine));
      read_console_lines(std::move(lines_tx));
      log::info(kAppTarget, "Quolla {} is running, listening on port {}", kAppVersion, engine->port());
      gate.wait_until_asked();
      asio::co_spawn(runtime.executor(), engine->request_shutdown(), asio::use_future).get();
    } else {
      log::error(kAppTarget, "Failed to start the engine: {}", engine.error().message);
      code = 1;
    }
  }
  restore_cursors();
  log::info(kAppTarget, "Quolla has stopped");
  // What is queued reaches the file before the system may end the process.
  finish_log_writer();
  gate.stopped();
  return code;
}

}  // namespace
}  // namespace quolla::app

int main() { return quolla::app::run_engine_program(); }
