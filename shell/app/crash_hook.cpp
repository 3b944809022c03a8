/*
 * Installs a terminate handler that logs the uncaught exception and brings the cursors back. It
 * then finishes the log writer, hands over to the handler that was installed before, and aborts.
 */
#include "shell/app/crash_hook.hpp"

#include <exception>
#include <string>

#include "quolla-core/log.hpp"
#include "shell/app/backends.hpp"
#include "shell/app/logging.hpp"

namespace quolla::app {
namespace {

// The handler that install_crash_hook replaced.
std::terminate_handler previous = nullptr;

std::string describe_current_exception() {
  auto current = std::current_exception();
  if (!current) return "the program terminated without an exception";
  try {
    // Rethrowing is the only way to read the type of the exception_ptr. Each catch turns it into
    // one line of text.
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return std::string("uncaught exception: ") + e.what();
  } catch (...) {
    return "uncaught exception of an unknown type";
  }
}

[[noreturn]] void on_terminate() {
  crash_hook(describe_current_exception());
  // The crash line is logged before the writer finishes, so it reaches the log.
  finish_log_writer();
  if (previous) previous();
  // If the earlier handler returns, the program still ends here.
  std::abort();
}

}  // namespace

void crash_hook(std::string_view description) {
  restore_cursors();
  log::error(kAppTarget, "crashed: {}", description);
}

void install_crash_hook() { previous = std::set_terminate(on_terminate); }

}  // namespace quolla::app
