#pragma once
// What the shell's commands and handlers ask of the window-and-tray layer, the application
// handle. Every call may come from any thread: the layer carries window, tray and page work out
// on its event loop. Calls that only change what the user sees are fire-and-forget.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quolla-core/result.hpp"
#include "shell/app/runtime.hpp"
#include "shell/app/state_registry.hpp"

namespace quolla::app {

class Shell {
 public:
  virtual ~Shell() = default;

  virtual StateRegistry& state() = 0;
  virtual Runtime& runtime() = 0;

  // Sends an event to the page: its name and its payload as JSON text.
  virtual void emit(std::string_view event, std::string payload) = 0;
  // Sends an event to the page once it has loaded: at once, or as the load under way ends. The
  // payload is made then, on the window's thread, and nothing goes when it gives none; a page
  // that goes meanwhile gets nothing and the payload is never made.
  virtual void emit_once_loaded(std::string_view event, std::function<std::optional<std::string>()> payload) = 0;
  // Finds the main window or builds it anew, then unminimizes, shows and focuses it.
  virtual void show_main_window() = 0;
  virtual void hide_main_window() = 0;
  // Finds the main window or builds it anew, then minimizes it: on the task bar, out of the way.
  virtual void minimize_main_window() = 0;
  // Whether the main window has the input focus; none when there is no window or no answer.
  virtual std::optional<bool> main_window_focused() = 0;
  // Whether the main window is on screen: shown and not minimized.
  virtual bool main_window_shown() = 0;
  // Whether a tray host shows the tray icon; without one, a hidden window could not be brought back.
  virtual bool tray_available() = 0;
  // The tray's status text and its two check marks.
  virtual void set_tray_status(std::string text, bool locked, bool paused) = 0;
  virtual void set_tray_tooltip(std::string text) = 0;
  virtual void notify(std::string title, std::string body) = 0;
  // Opens a file or folder with the desktop's default handler.
  virtual Result<> open_path(const std::string& path) = 0;
  // Shows the folder that holds the item, with the item selected.
  virtual Result<> reveal_path(const std::string& path) = 0;
  // Registers the program to start at login, or unregisters it, when that differs from enable.
  virtual void set_launch_at_login(bool enable) = 0;
  // Ends the event loop and the process with this exit code.
  virtual void exit(int code) = 0;
};

}  // namespace quolla::app
