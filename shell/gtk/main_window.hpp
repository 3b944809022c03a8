#pragma once
// The one window: framed by the window manager, 1100 × 740 logical pixels (880 × 600 at least), centred, created
// hidden, with the page filling it. The page loads when the window first comes on screen; once the window has been
// hidden for a while its web process goes, and it loads again when the window comes back. Until the page paints, the
// view shows the page's canvas colour in the stored theme. It carries out the
// window operations the page may ask for (minimize, toggle maximize, close, is-maximized, start dragging, open a file
// or folder chooser; nothing else), reports file drags to the page, and asks its close handler before it closes.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "quolla-core/config/settings.hpp"
#include "shell/gtk/page_view.hpp"

namespace quolla::gtk {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kFileDragEvent = "quolla://file-drag";
// The window's size when it first opens, in logical pixels.
inline constexpr int kWindowWidth = 1100, kWindowHeight = 740;

class MainWindow {
 public:
  struct Options {
    bool translucent = true;
    // The stored theme, asked each time the page is about to load.
    std::function<config::Theme()> theme = [] { return config::Theme::system; };
    // Page commands (not window operations).
    std::function<void(bridge::CommandCall)> command;
    // Asked on a close request; true lets the window close (and be destroyed).
    std::function<bool()> close_requested = [] { return true; };
    // Told once the window has gone.
    std::function<void()> destroyed = [] {};
    // Told whenever the window gains or loses the input focus, or is shown or hidden.
    std::function<void(bool focused)> focus_changed = [](bool) {};
    // Told whenever the window comes on screen or leaves it (hidden or minimized).
    std::function<void(bool shown)> shown_changed = [](bool) {};
    // Told when the page's web process has gone while the window was hidden.
    std::function<void()> page_released = [] {};
    // How long the window stays hidden before its page's web process goes.
    std::chrono::milliseconds release_page_after = std::chrono::seconds(10);
  };

  MainWindow(WebKitWebContext* context, Options options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  PageView& page() { return *page_; }
  // Loads the page if it is not loaded, then unminimizes, shows and focuses the window.
  void present();
  // Minimizes the window, showing it on the task bar when it was hidden; its page loads once the
  // window is restored.
  void minimize();
  // Whether the page is loaded or loading: events sent to it reach it.
  bool page_live() const { return page_live_; }
  bool has_focus() const;
  // Shown and not minimized.
  bool is_shown() const;

 private:
  void window_op(bridge::CommandCall call);
  void open_dialog(bridge::CommandCall call);
  void install_file_drops();
  void emit_drag(const char* type, bool with_paths);
  void visibility_changed();
  void load_page();
  void release_page();

  GtkWindow* window_;
  GtkCssProvider* backdrop_;  // the window's own background, under the page
  std::unique_ptr<PageView> page_;
  Options options_;
  struct Drag;
  std::unique_ptr<Drag> drag_;
  bool page_live_ = false;
  guint release_source_ = 0;  // the pending release while the window is hidden
};

// The local paths of a text/uri-list; entries that are not local files are left out.
std::vector<std::string> paths_from_uri_list(const std::string& list);

}  // namespace quolla::gtk
