#include "shell/gtk/main_window.hpp"

#include <sstream>

#include <nlohmann/json.hpp>

#include "quolla-core/json/read.hpp"
#include "quolla-core/json/record.hpp"
#include "shell/gtk/page_look.hpp"

namespace quolla::gtk {
namespace {

constexpr int kMinWidth = 880, kMinHeight = 600;

std::string compact(const nlohmann::ordered_json& j) { return json::compact(j); }

const json::Node* member(const json::Node& object, std::string_view key) {
  for (const auto& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

bool bool_option(const json::Node& args, std::string_view key) {
  const json::Node* v = member(args, key);
  return v && v->kind == json::Kind::boolean && v->boolean;
}

std::optional<std::string> string_option(const json::Node& args, std::string_view key) {
  const json::Node* v = member(args, key);
  if (v && v->kind == json::Kind::string) return v->text;
  return std::nullopt;
}

// A drag of files from another program (a drag inside the page stays the web view's).
bool is_file_drag(GtkWidget* w, GdkDragContext* ctx) {
  if (gtk_drag_get_source_widget(ctx) || !gtk_widget_get_realized(w)) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    char* host = nullptr;
    char* path = g_filename_from_uri(line.c_str(), &host, nullptr);
    // A file of another computer is no path here.
    if (path && (!host || std::string_view(host) == "localhost")) out.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return out;
}

// A file drag from another program over the page: its paths, asked for when it enters, and
// whether it is being dropped.
struct MainWindow::Drag {
  std::vector<std::string> paths;
  bool entered = false;
  bool dropping = false;
  int x = 0, y = 0;
  guint leave_source = 0;
};

MainWindow::MainWindow(WebKitWebContext* context, Options options)
    : options_(std::move(options)), drag_(std::make_unique<Drag>()) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, "Quolla");
  // The window manager draws the frame: its title bar, buttons and edges move, minimize,
  // maximize, close and resize the window as every other window on this desktop.
  gtk_window_set_decorated(window_, TRUE);
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, TRUE);
  backdrop_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(backdrop_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (options_.translucent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
  }
  page_ = std::make_unique<PageView>(context, PageView::Handlers{options_.command, [this](bridge::CommandCall call) {
                                                                   window_op(std::move(call));
                                                                 }});
  gtk_container_add(GTK_CONTAINER(window_), page_->widget());
  gtk_widget_show(page_->widget());

  g_signal_connect(window_, "delete-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return !static_cast<MainWindow*>(self)->options_.close_requested();
                   })),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer self) {
                     static_cast<MainWindow*>(self)->options_.destroyed();
                   })),
                   this);
  for (const char* property : {"notify::is-active", "notify::visible"})
    g_signal_connect(window_, property, G_CALLBACK((+[](GObject*, GParamSpec*, gpointer data) {
                       auto* self = static_cast<MainWindow*>(data);
                       self->options_.focus_changed(self->has_focus());
                       self->options_.shown_changed(self->is_shown());
                     })),
                     this);
  g_signal_connect(window_, "notify::visible", G_CALLBACK((+[](GObject*, GParamSpec*, gpointer data) {
                     static_cast<MainWindow*>(data)->visibility_changed();
                   })),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
                       auto* self = static_cast<MainWindow*>(data);
                       // Restored from the task bar: the page a minimized start left unloaded.
                       if (self->is_shown()) self->load_page();
                       self->options_.shown_changed(self->is_shown());
                     }
                     return FALSE;
                   })),
                   this);
  install_file_drops();
}

MainWindow::~MainWindow() {
  if (drag_->leave_source) g_source_remove(drag_->leave_source);
  if (release_source_) g_source_remove(release_source_);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(page_->widget(), this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  page_.reset();
  g_object_unref(window_);
  g_object_unref(backdrop_);
}

void MainWindow::present() {
  load_page();
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::minimize() {
  gtk_window_iconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::load_page() {
  if (page_live_) return;
  page_live_ = true;
  // What shows until the page paints, on the first show and on every show after a release: the
  // page's canvas in the theme it is about to take, never the desktop theme's window colour or
  // the view's default white. The window paints it until the web process draws, the view until
  // the page does, and the page's first paint takes the theme from its address, ahead of the
  // look it stored (which the settings file may have moved past).
  const bool dark = page_starts_dark(options_.theme(), page_->widget());
  const GdkRGBA canvas = page_canvas(dark);
  gchar* color = gdk_rgba_to_string(&canvas);
  const std::string css = std::string("window { background: ") + color + "; }";
  g_free(color);
  gtk_css_provider_load_from_data(backdrop_, css.c_str(), -1, nullptr);
  page_->set_background(canvas);
  page_->load(dark ? "index.html?theme=dark" : "index.html?theme=light");
}

// A hidden page costs the most memory of the program (its web process) for nothing on screen; it
// goes once the window has been hidden for a while, so that a quick close and reopen, or a save the
// page makes as it is closed, keeps it. Shown again, the page loads anew and asks for the state.
void MainWindow::visibility_changed() {
  if (release_source_) {
    g_source_remove(release_source_);
    release_source_ = 0;
  }
  if (gtk_widget_get_visible(GTK_WIDGET(window_)) || !page_live_) return;
  release_source_ = g_timeout_add(
      static_cast<guint>(options_.release_page_after.count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<MainWindow*>(data);
        self->release_source_ = 0;
        self->release_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

void MainWindow::release_page() {
  page_live_ = false;
  webkit_web_view_terminate_web_process(page_->view());
  options_.page_released();
}

bool MainWindow::has_focus() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_)) && gtk_window_is_active(window_);
}

bool MainWindow::is_shown() const {
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  return !w || !(gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

void MainWindow::window_op(bridge::CommandCall call) {
  const std::string& op = call.name;
  if (op == "window.minimize") {
    gtk_window_iconify(window_);
  } else if (op == "window.toggle_maximize") {
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
  } else if (op == "window.close") {
    gtk_window_close(window_);
  } else if (op == "window.is_maximized") {
    call.answer(bridge::Answer::value(gtk_window_is_maximized(window_) ? "true" : "false"));
    return;
  } else if (op == "window.start_drag") {
    // A move follows the pointer while the primary button is held.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
  } else if (op == "dialog.open") {
    open_dialog(std::move(call));
    return;
  } else {
    call.answer(bridge::Answer::error("the window operation " + op + " is not allowed"));
    return;
  }
  call.answer(bridge::Answer::null());
}

// The native chooser for files to send or a folder to receive into. Answers null when the user
// cancels, else a path, or a list of paths when several may be chosen.
void MainWindow::open_dialog(bridge::CommandCall call) {
  const bool directory = bool_option(call.args, "directory");
  const bool multiple = bool_option(call.args, "multiple");
  auto title = string_option(call.args, "title").value_or(directory ? "Choose a folder" : "Choose files");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), window_,
                                                              directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                        : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                              nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  if (auto start = string_option(call.args, "defaultPath"))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
  struct Pending {
    std::function<void(bridge::Answer)> answer;
    bool multiple;
  };
  g_signal_connect_data(
      chooser, "response", G_CALLBACK((+[](GtkNativeDialog* dialog, int response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        nlohmann::ordered_json chosen = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          std::vector<std::string> paths;
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
          if (p->multiple) chosen = paths;
          else if (!paths.empty()) chosen = paths.front();
        }
        p->answer(bridge::Answer::value(compact(chosen)));
        g_object_unref(dialog);
      })),
      new Pending{std::move(call.answer), multiple},
      +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Files dragged in from other programs are reported to the page as paths with the pointer's
// position in physical pixels; the web view keeps every other drag.
void MainWindow::emit_drag(const char* type, bool with_paths) {
  int scale = gtk_widget_get_scale_factor(page_->widget());
  nlohmann::ordered_json e{{"type", type}};
  if (with_paths) e["paths"] = drag_->paths;
  if (std::string_view(type) != "leave") {
    e["x"] = drag_->x * scale;
    e["y"] = drag_->y * scale;
  }
  page_->emit(kFileDragEvent, compact(e));
}

void MainWindow::install_file_drops() {
  GtkWidget* view = page_->widget();
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK(
                       (+[](GtkWidget* w, GdkDragContext* ctx, int x, int y, guint time, gpointer data) -> gboolean {
                         auto* self = static_cast<MainWindow*>(data);
                         if (!is_file_drag(w, ctx)) return FALSE;
                         auto& d = *self->drag_;
                         if (d.leave_source) {
                           g_source_remove(d.leave_source);
                           d.leave_source = 0;
                         }
                         d.x = x;
                         d.y = y;
                         if (!d.entered) {
                           d.entered = true;
                           gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
                         } else {
                           self->emit_drag("over", false);
                         }
                         gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                         return TRUE;
                       })),
                   this);
  g_signal_connect(view, "drag-leave", G_CALLBACK((+[](GtkWidget* w, GdkDragContext* ctx, guint, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     if (!is_file_drag(w, ctx) || !self->drag_->entered) return;
                     // GTK sends a leave before every drop: report it only when no drop follows.
                     self->drag_->leave_source = g_idle_add(
                         +[](gpointer data) -> gboolean {
                           auto* self = static_cast<MainWindow*>(data);
                           self->drag_->leave_source = 0;
                           if (!self->drag_->dropping) {
                             self->emit_drag("leave", false);
                             *self->drag_ = Drag{};
                           }
                           return G_SOURCE_REMOVE;
                         },
                         self);
                     g_signal_stop_emission_by_name(w, "drag-leave");
                   })),
                   this);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(
                       (+[](GtkWidget* w, GdkDragContext* ctx, int x, int y, guint time, gpointer data) -> gboolean {
                         auto* self = static_cast<MainWindow*>(data);
                         if (!is_file_drag(w, ctx)) return FALSE;
                         self->drag_->dropping = true;
                         self->drag_->x = x;
                         self->drag_->y = y;
                         gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
                         return TRUE;
                       })),
                   this);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK((+[](GtkWidget* w, GdkDragContext* ctx, int, int, GtkSelectionData* sel, guint,
                                   guint time, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     if (!is_file_drag(w, ctx)) return;
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                     const guchar* raw = gtk_selection_data_get_data(sel);
                     int length = gtk_selection_data_get_length(sel);
                     auto& d = *self->drag_;
                     d.paths = raw && length > 0
                                   ? paths_from_uri_list(std::string(reinterpret_cast<const char*>(raw), length))
                                   : std::vector<std::string>{};
                     if (d.dropping) {
                       self->emit_drag("drop", true);
                       gtk_drag_finish(ctx, !d.paths.empty(), FALSE, time);
                       d = Drag{};
                     } else {
                       self->emit_drag("enter", true);
                     }
                   })),
                   this);
}

}  // namespace quolla::gtk
