#pragma once
// The window-and-tray layer: the GTK main loop with its run events, the page's origin and
// bridge, the main window, the tray, notifications and the opener, and the shared state and
// async runtime the shell's commands and handlers use.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/app/locked.hpp"
#include "shell/app/shell.hpp"
#include "shell/assets/asset_set.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/tray.hpp"

namespace quolla::gtk {

// What the run-event hook is told: the loop is asked to end (with an exit code, or without one
// when the last window went away), which it may prevent; or it is ending now.
struct RunEvent {
  enum class Kind { exit_requested, exit } kind = Kind::exit_requested;
  std::optional<int> code;
  bool prevented = false;
};

class Application final : public app::Shell {
 public:
  // page: the embedded page files; icons: the program's icons ("/32x32.png" for the tray);
  // data_dir: the data directory, under which the web view keeps the page's storage.
  Application(const assets::AssetSet& page, const assets::AssetSet& icons, std::span<const bridge::Command> commands,
              const std::filesystem::path& data_dir);
  ~Application() override;

  void set_run_event_hook(std::function<void(RunEvent&)> hook) { run_event_hook_ = std::move(hook); }
  // Asked when the main window is to close: true lets it close.
  void set_close_handler(std::function<bool()> handler) { close_handler_ = std::move(handler); }
  void set_tray_menu_handler(Tray::MenuHandler handler) { tray_menu_handler_ = std::move(handler); }
  // Told whenever a tray host appears or goes (for the tray built after this call).
  void set_tray_host_handler(std::function<void(bool present)> handler) { tray_host_handler_ = std::move(handler); }
  // How long the main window stays hidden before its page's web process goes (for windows made
  // after this call).
  void set_release_page_after(std::chrono::milliseconds after) { release_page_after_ = after; }

  // Runs the main loop until an exit goes through; returns its exit code.
  int run();

  // Builds the main window, hidden, translucent as the stored settings say. Needs AppCtx.
  Result<MainWindow*> create_main_window();
  MainWindow* main_window() const { return window_.get(); }
  // Builds the tray and registers it as the shell's tray items; a tray host's activation shows
  // the main window.
  Result<> build_tray();
  // Hands a page command to the dispatcher, or answers that no such command exists.
  void dispatch(bridge::CommandCall call);

  // app::Shell
  app::StateRegistry& state() override { return state_; }
  app::Runtime& runtime() override { return *runtime_; }
  void emit(std::string_view event, std::string payload) override;
  void emit_once_loaded(std::string_view event, std::function<std::optional<std::string>()> payload) override;
  void show_main_window() override;
  void hide_main_window() override;
  void minimize_main_window() override;
  bool tray_available() override { return tray_host_.get(); }
  std::optional<bool> main_window_focused() override;
  bool main_window_shown() override { return window_shown_.get(); }
  void set_tray_status(std::string text, bool locked, bool paused) override;
  void set_tray_tooltip(std::string text) override;
  void notify(std::string title, std::string body) override;
  Result<> open_path(const std::string& path) override;
  Result<> reveal_path(const std::string& path) override;
  void set_launch_at_login(bool enable) override;
  void exit(int code) override;

 private:
  void request_exit(std::optional<int> code);
  MainWindow* window_to_show();
  void set_default_window_icon();
  void page_load_changed(WebKitLoadEvent event);

  struct LaterEvent {
    std::string name;
    std::function<std::optional<std::string>()> payload;
  };

  const assets::AssetSet& icons_;
  std::span<const bridge::Command> commands_;
  app::StateRegistry state_;
  std::unique_ptr<app::Runtime> runtime_;
  WebKitWebContext* context_;
  std::unique_ptr<MainWindow> window_;
  // Events for the page that wait for the load under way to end; the window's thread only.
  std::vector<LaterEvent> after_load_;
  std::chrono::milliseconds release_page_after_ = MainWindow::Options{}.release_page_after;
  std::function<void(RunEvent&)> run_event_hook_ = [](RunEvent&) {};
  std::function<bool()> close_handler_ = [] { return true; };
  Tray::MenuHandler tray_menu_handler_ = [](std::string_view) {};
  std::function<void(bool)> tray_host_handler_ = [](bool) {};
  GMainLoop* loop_;
  int exit_code_ = 0;
  // Whether the main window has the input focus (none without a window), kept as it changes so
  // that asking never waits for the window thread.
  app::Locked<std::optional<bool>> window_focused_;
  app::Locked<bool> window_shown_{false};
  // Whether a tray host shows the tray icon; none is counted until one answers.
  app::Locked<bool> tray_host_{false};
  // Calls to desktop services that wait for an answer (notifications, the file manager); cancelled
  // when the program ends, so that quitting never waits for a service that does not answer.
  GCancellable* desktop_calls_;
};

}  // namespace quolla::gtk
