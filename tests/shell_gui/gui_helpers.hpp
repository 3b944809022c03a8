#pragma once
// Driving GTK and the web view from a test: running the main loop until something holds, and
// running page code and reading back its result as JSON text.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quolla::test {

// Runs the main loop until pred holds or the time-out passes; returns pred's last answer. The
// default is long: a web process on a loaded machine can take well over 15 s to load a page.
bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(60));
void spin_for(std::chrono::milliseconds time);

// Runs body as an async function in the page and returns its result as JSON text (or the
// error's text prefixed with "error: ", also when no answer came in time).
std::string page_js(WebKitWebView* view, const std::string& body);

// Saves what the screen shows of the window to path as PNG.
bool save_screenshot(GdkWindow* window, const std::filesystem::path& path);
bool save_screen_area(int x, int y, int width, int height, const std::filesystem::path& path);
// What the screen shows at a point of a widget, as red, green and blue; none when it cannot be read.
std::optional<std::array<int, 3>> screen_colour_at(GtkWidget* widget, int x, int y);

}  // namespace quolla::test
