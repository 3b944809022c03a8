// What the system web view itself costs to show a moving pointer: the program's own view
// (`gtk::PageView`, with its settings and drawing environment) in a window of the program's size
// on an Xvfb of the benchmark's own, showing a page that holds nothing but one cursor dot, moved
// by a pointer notice every 33 ms as the engine sends them at most, each handed over as the shell
// hands over every notice. The figures are the floor under bench/live_pointer's window on screen:
// whatever the page draws, a frame per notice costs at least this. The argument is the time
// between notices in milliseconds; 0 sends none (the window on screen, at rest).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "shell/gtk/main_window.hpp"
#include "shell/gtk/page_view.hpp"
#include "shell/gtk/scheme.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace quolla;
using Clock = std::chrono::steady_clock;
constexpr auto kMeasured = std::chrono::seconds(10);

// The card's drawing of the dot, on the window's dark canvas; the page's event function reads
// the notice as the program's page does (a JSON text) and moves the dot by transform.
constexpr const char* kPage = R"html(<!doctype html>
<html><body style="margin:0; background:#111318">
<div style="position:relative; margin:160px; width:260px; height:150px; border-radius:4px; background:#1d2230">
<span id="dot" style="position:absolute; left:0; top:0; width:7px; height:7px; margin:-3.5px 0 0 -3.5px;
  border-radius:50%; background:#7aa2ff; box-shadow:0 0 8px rgb(122 162 255 / .8)"></span></div>
<script>
const dot = document.getElementById('dot');
window.__quollaEvent = (name, payload) => {
  const p = JSON.parse(payload);
  dot.style.transform = `translate(${p.x}px, ${p.y}px)`;
};
</script></body></html>)html";

struct ProcessTime {
  std::string name;
  std::chrono::nanoseconds cpu{0};
};

// Processor time of this process and of the web view's processes under it (not the benchmark's
// Xvfb), threads that have ended included (`utime` and `stime`, in clock ticks).
std::map<pid_t, ProcessTime> view_times() {
  const pid_t self = ::getpid();
  const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::map<pid_t, ProcessTime> times;
  DIR* proc = ::opendir("/proc");
  if (!proc) return times;
  while (dirent* entry = ::readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string line;
    if (!std::getline(std::ifstream("/proc/" + std::string(entry->d_name) + "/stat"), line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // After the name: state, ppid, then eleven fields to utime and stime.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long long ppid = 0, skip = 0, utime = 0, stime = 0;
    rest >> state >> ppid;
    for (int i = 0; i < 9; ++i) rest >> skip;
    rest >> utime >> stime;
    std::string name = line.substr(open + 1, close - open - 1);
    if (!rest || !(pid == self || (ppid == self && name.starts_with("WebKit")))) continue;
    times[pid] = {std::move(name), std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::duration<double>(static_cast<double>(utime + stime) * tick))};
  }
  ::closedir(proc);
  return times;
}

// Runs the main loop until `done` holds or `limit` has passed; it sleeps while nothing happens,
// so that waiting costs the window's process nothing.
template <class Done> void run_until(Clock::duration limit, Done done) {
  bool expired = false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  const guint timeout = g_timeout_add(
      static_cast<guint>(ms),
      +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timeout);
}

// The display, the private folders and GTK, once for the whole run: GTK opens one display.
bool start_gtk() {
  static test::Xvfb x("1920x1080x24");
  static test::TempDir home;
  static const bool started = [] {
    if (x.display().empty()) return false;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    for (const char* var : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      ::setenv(var, home.path().c_str(), 1);
    gtk::set_drawing_environment();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return started;
}

struct Emitter {
  gtk::PageView* page;
  long notices = 0;
};

gboolean emit_notice(gpointer data) {
  auto* e = static_cast<Emitter*>(data);
  const double a = 0.2 * static_cast<double>(e->notices++);
  e->page->emit("quolla://pointer", "{\"device\":\"b\",\"x\":" + std::to_string(130 + 100 * std::cos(a)) +
                                        ",\"y\":" + std::to_string(75 + 60 * std::sin(a)) + "}");
  return G_SOURCE_CONTINUE;
}

void BM_OneDotPerNotice(benchmark::State& state) {
  if (!start_gtk()) {
    state.SkipWithError("no display for GTK");
    return;
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto page = std::make_unique<gtk::PageView>(context, gtk::PageView::Handlers{.command = [](bridge::CommandCall) {},
                                                                               .window_op = [](bridge::CommandCall) {}});
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), gtk::kWindowWidth, gtk::kWindowHeight);
  gtk_container_add(GTK_CONTAINER(window), page->widget());
  bool loaded = false;
  g_signal_connect(page->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(page->view(), kPage, (std::string(gtk::kOrigin) + "/").c_str());
  gtk_widget_show_all(window);
  run_until(std::chrono::seconds(60), [&] { return loaded; });
  if (!loaded) state.SkipWithError("the page did not load");
  run_until(std::chrono::seconds(3), [] { return false; });  // the first frames

  const auto period = state.range(0);
  for (auto _ : state) {
    Emitter emitter{page.get()};
    const guint ticks = period > 0 ? g_timeout_add(static_cast<guint>(period), emit_notice, &emitter) : 0;
    run_until(std::chrono::seconds(2), [] { return false; });  // the JIT's warm-up
    const auto before = view_times();
    const long notices_before = emitter.notices;
    const auto start = Clock::now();
    run_until(kMeasured, [] { return false; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = view_times();
    if (ticks) g_source_remove(ticks);
    double whole = 0;
    for (const auto& [pid, now] : after) {
      const auto was = before.count(pid) ? before.at(pid).cpu : std::chrono::nanoseconds(0);
      const double pct = std::chrono::duration<double>(now.cpu - was).count() / seconds * 100;
      whole += pct;
      if (pid == ::getpid()) state.counters["window_pct"] = pct;
      else if (now.name.starts_with("WebKitWebProces")) state.counters["web_pct"] = pct;
    }
    state.counters["whole_pct"] = whole;
    state.counters["notices_per_s"] = static_cast<double>(emitter.notices - notices_before) / seconds;
  }
  gtk_widget_destroy(window);
  page.reset();
  g_object_unref(context);
}
BENCHMARK(BM_OneDotPerNotice)->Arg(33)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
