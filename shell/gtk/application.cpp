#include "shell/gtk/application.hpp"

#include <utility>

#include <asio/post.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/log.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/logging.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/notifications.hpp"
#include "shell/gtk/opener.hpp"
#include "shell/gtk/scheme.hpp"

namespace quolla::gtk {

namespace {

// The page's storage (the first paint's theme among it) and the web view's caches belong to this
// data directory: two programs with their own data directories keep their own.
WebKitWebContext* web_context(const std::filesystem::path& data_dir) {
  const auto web = data_dir / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", web.c_str(),
                                                                   "base-cache-directory", (web / "cache").c_str(),
                                                                   nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

}  // namespace

Application::Application(const assets::AssetSet& page, const assets::AssetSet& icons,
                         std::span<const bridge::Command> commands, const std::filesystem::path& data_dir)
    : icons_(icons),
      commands_(commands),
      runtime_(std::make_unique<app::Runtime>()),
      context_(web_context(data_dir)),
      loop_(g_main_loop_new(nullptr, FALSE)),
      desktop_calls_(g_cancellable_new()) {
  register_page_scheme(context_, page);
  set_default_window_icon();
}

// The program's icon for its windows; without it the window has none, which is no reason to stop.
void Application::set_default_window_icon() {
  auto png = assets::asset_bytes(icons_, "/128x128.png");
  GError* error = nullptr;
  GdkPixbuf* icon = nullptr;
  if (png) {
    GInputStream* in = g_memory_input_stream_new_from_data(png->data(), static_cast<gssize>(png->size()), nullptr);
    icon = gdk_pixbuf_new_from_stream(in, nullptr, &error);
    g_object_unref(in);
  }
  if (!icon) {
    log::warn(app::kAppTarget, "failed to load the default window icon from the application icon resource: {}",
              error ? error->message : "the icon is missing");
    if (error) g_error_free(error);
    return;
  }
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

Application::~Application() {
  g_cancellable_cancel(desktop_calls_);
  runtime_.reset();         // the tasks go before the window and tray they may touch
  drop_main_thread_work();  // and so does what they handed over for them
  window_.reset();
  g_object_unref(context_);
  g_main_loop_unref(loop_);
  g_object_unref(desktop_calls_);
}

int Application::run() {
  g_main_loop_run(loop_);
  RunEvent exit{RunEvent::Kind::exit, exit_code_};
  run_event_hook_(exit);
  return exit_code_;
}

void Application::request_exit(std::optional<int> code) {
  RunEvent event{RunEvent::Kind::exit_requested, code};
  run_event_hook_(event);
  if (event.prevented) return;
  exit_code_ = code.value_or(0);
  g_main_loop_quit(loop_);
}

void Application::exit(int code) {
  on_main_thread([this, code] { request_exit(code); });
}

Result<MainWindow*> Application::create_main_window() {
  if (window_) return fail("a window labelled main exists already");
  auto ctx = state_.get<app::AppCtx>();
  if (!ctx) return fail("the shell state is not registered");
  auto settings = config::load_settings(config::settings_path(ctx->data_dir));
  MainWindow::Options options{
      .translucent = settings.general.translucent_window,
      .theme =
          [data_dir = ctx->data_dir] { return config::load_settings(config::settings_path(data_dir)).general.theme; },
      .command = [this](bridge::CommandCall call) { dispatch(std::move(call)); },
      .close_requested = [this] { return close_handler_(); },
      .destroyed =
          [this] {
            // The window is gone: drop it once its signal has finished, then ask to exit as the
            // last window's going does; the run-event hook decides.
            auto* gone = window_.release();
            g_idle_add(
                +[](gpointer w) -> gboolean {
                  delete static_cast<MainWindow*>(w);
                  return G_SOURCE_REMOVE;
                },
                gone);
            after_load_.clear();
            window_focused_.set(std::nullopt);
            window_shown_.set(false);
            request_exit(std::nullopt);
          },
      .focus_changed = [this](bool focused) { window_focused_.set(focused); },
      .shown_changed = [this](bool shown) { window_shown_.set(shown); },
      // The page that loads next listens to no event until it asks for the pending paths.
      .page_released = [ctx] { ctx->page_listening.set(false); },
      .release_page_after = release_page_after_,
  };
  window_ = std::make_unique<MainWindow>(context_, std::move(options));
  window_focused_.set(false);
  ctx->page_listening.set(false);  // nor does a new window's, until its page starts
  g_signal_connect(window_->page().view(), "load-changed",
                   G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent event, gpointer app) {
                     static_cast<Application*>(app)->page_load_changed(event);
                   })),
                   this);
  // No system backdrop exists here, so the page never gets window effects.
  ctx->window_effects.set(false);
  return window_.get();
}

Result<> Application::build_tray() {
  auto png = assets::asset_bytes(icons_, "/32x32.png");
  if (!png) return fail("the program's tray icon is missing");
  auto tray = Tray::build(*png, {.menu = [this](std::string_view id) { tray_menu_handler_(id); },
                                 .activate = [this] { show_main_window(); },
                                 .host_changed =
                                     [this](bool present) {
                                       tray_host_.set(present);
                                       tray_host_handler_(present);
                                     }});
  if (!tray) return tl::unexpected(tray.error());
  state_.manage(std::shared_ptr<Tray>(std::move(*tray)));
  return {};
}

void Application::dispatch(bridge::CommandCall call) {
  if (bridge::dispatch_command(*this, commands_, call)) return;
  call.answer(bridge::Answer::error(bridge::unknown_command_error(call.name)));
}

void Application::emit(std::string_view event, std::string payload) {
  on_main_thread([this, name = std::string(event), payload = std::move(payload)] {
    if (window_ && window_->page_live()) window_->page().emit(name, payload);
  });
}

// A load reports its start only after WebKit has begun it, so a page loading is told by the view,
// not by the signal: an event handed to it then would reach the page that is going.
void Application::emit_once_loaded(std::string_view event, std::function<std::optional<std::string>()> payload) {
  on_main_thread([this, name = std::string(event), payload = std::move(payload)]() mutable {
    if (!window_ || !window_->page_live()) return;
    if (webkit_web_view_is_loading(window_->page().view())) {
      after_load_.push_back({std::move(name), std::move(payload)});
      return;
    }
    if (auto made = payload()) window_->page().emit(name, *made);
  });
}

void Application::page_load_changed(WebKitLoadEvent event) {
  // A page that (re)loads listens to no event until it asks for the pending paths again.
  if (event == WEBKIT_LOAD_STARTED)
    if (auto ctx = state_.get<app::AppCtx>()) ctx->page_listening.set(false);
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto waiting = std::exchange(after_load_, {});
  for (auto& later : waiting)
    if (window_ && window_->page_live())
      if (auto made = later.payload()) window_->page().emit(later.name, *made);
}

// The main window, built anew when it has gone; none (and the error logged) when it cannot be.
MainWindow* Application::window_to_show() {
  if (!window_) {
    if (auto made = create_main_window(); !made) {
      log::error(app::kAppTarget, "couldn't open the window: {}", made.error().message);
      return nullptr;
    }
  }
  return window_.get();
}

void Application::show_main_window() {
  on_main_thread([this] {
    if (auto* window = window_to_show()) window->present();
  });
}

void Application::minimize_main_window() {
  on_main_thread([this] {
    if (auto* window = window_to_show()) window->minimize();
  });
}

void Application::hide_main_window() {
  on_main_thread([this] {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_->window()));
  });
}

std::optional<bool> Application::main_window_focused() { return window_focused_.get(); }

void Application::set_tray_status(std::string text, bool locked, bool paused) {
  on_main_thread([this, text = std::move(text), locked, paused] {
    if (auto tray = state_.get<Tray>()) {
      tray->set_status(text);
      tray->set_locked(locked);
      tray->set_paused(paused);
    }
  });
}

void Application::set_tray_tooltip(std::string text) {
  on_main_thread([this, text = std::move(text)] {
    if (auto tray = state_.get<Tray>()) tray->set_tooltip(text);
  });
}

void Application::notify(std::string title, std::string body) {
  asio::post(runtime_->blocking(), [this, title = std::move(title), body = std::move(body)] {
    show_notification(title, body, desktop_calls_);
  });
}

Result<> Application::open_path(const std::string& path) { return gtk::open_path(path); }

Result<> Application::reveal_path(const std::string& path) { return gtk::reveal_path(path, desktop_calls_); }

void Application::set_launch_at_login(bool enable) { app::apply_launch_at_login(Autostart::for_this_user(), enable); }

}  // namespace quolla::gtk
