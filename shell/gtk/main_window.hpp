#pragma once
// The one window: framed by the window manager, 1100 × 740 logical pixels (880 × 600 at least), centred, created
// hidden, with the page filling it. It carries out the window operations the page may ask for
// (minimize, toggle maximize, close, is-maximized, start dragging, open a file or folder chooser;
// nothing else), reports file drags to the page, and asks its close handler before it closes.
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "shell/gtk/page_view.hpp"

namespace quolla::gtk {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kFileDragEvent = "quolla://file-drag";

class MainWindow {
 public:
  struct Options {
    bool translucent = true;
    // Page commands (not window operations).
    std::function<void(bridge::CommandCall)> command;
    // Asked on a close request; true lets the window close (and be destroyed).
    std::function<bool()> close_requested = [] { return true; };
    // Told once the window has gone.
    std::function<void()> destroyed = [] {};
    // Told whenever the window gains or loses the input focus, or is shown or hidden.
    std::function<void(bool focused)> focus_changed = [](bool) {};
  };

  MainWindow(WebKitWebContext* context, Options options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  PageView& page() { return *page_; }
  // Unminimizes, shows and focuses it.
  void present();
  bool has_focus() const;

 private:
  void window_op(bridge::CommandCall call);
  void open_dialog(bridge::CommandCall call);
  void install_file_drops();
  void emit_drag(const char* type, bool with_paths);

  GtkWindow* window_;
  std::unique_ptr<PageView> page_;
  Options options_;
  struct Drag;
  std::unique_ptr<Drag> drag_;
};

// The local paths of a text/uri-list; entries that are not local files are left out.
std::vector<std::string> paths_from_uri_list(const std::string& list);

}  // namespace quolla::gtk
