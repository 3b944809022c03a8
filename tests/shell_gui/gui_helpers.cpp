/*
 * Lets a test wait on GTK and WebKit without blocking them. spin_until iterates the default main
 * context until a predicate holds, and spin_for and page_js build on it. The screen helpers read
 * pixels from the root window, so they see what the X server shows, including anything drawn on
 * top.
 */
#include "gui_helpers.hpp"

#include <memory>
#include <thread>

namespace quolla::test {

bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The predicate is checked before the deadline, so one already true returns at once and a late
  // success still counts.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A non-blocking iteration; when nothing was dispatched, the short sleep keeps the wait from
    // spinning the CPU.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void spin_for(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  // The extra second lets the predicate, not the time-out, end the wait.
  spin_until([&] { return std::chrono::steady_clock::now() > end; }, time + std::chrono::seconds(1));
}

std::string page_js(WebKitWebView* view, const std::string& body) {
  struct Result {
    bool done = false;
    std::string text;
  };
  // The answer may come after the wait has given up, so the callback holds the result too.
  auto result = std::make_shared<Result>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // The heap shared_ptr passed as user data is deleted here, exactly once, while the Result
        // itself lives as long as either side holds it.
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        auto* r = held->get();
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (!value) {
          r->text = std::string("error: ") + (error ? error->message : "");
          if (error) g_error_free(error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          // A null JSON result, as for undefined, becomes the text "undefined".
          r->text = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        }
        r->done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!spin_until([&] { return result->done; })) return "error: no answer in time";
  return result->text;
}

bool save_screen_area(int x, int y, int width, int height, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  // The coordinates are the root window's; an area the screen cannot supply gives null and so
  // false.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  if (!shot) return false;
  bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return ok;
}

bool save_screenshot(GdkWindow* window, const std::filesystem::path& path) {
  int x = 0, y = 0;
  // The origin is in root coordinates, and the size is the window's own, without the window
  // manager's frame.
  gdk_window_get_origin(window, &x, &y);
  return save_screen_area(x, y, gdk_window_get_width(window), gdk_window_get_height(window), path);
}

std::optional<std::array<int, 3>> screen_colour_at(GtkWidget* widget, int x, int y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return std::nullopt;
  GtkAllocation at;
  gtk_widget_get_allocation(widget, &at);
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  // x and y are offsets into the widget's allocation, which is itself relative to its GdkWindow.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + at.x + x, oy + at.y + y, 1, 1);
  if (!shot) return std::nullopt;
  const guchar* p = gdk_pixbuf_read_pixels(shot);
  // Only the first three bytes, red, green and blue, are read; any alpha is ignored.
  std::array<int, 3> colour{p[0], p[1], p[2]};
  g_object_unref(shot);
  return colour;
}

}  // namespace quolla::test
