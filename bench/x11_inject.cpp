// The X11 side of the input path, each on an Xvfb of the benchmark's own:
// - how long an injected key takes from the XTest call to its arrival at another program's window;
// - the capture path: a mouse moving one pixel at a time while this computer drives another, from
//   the move to the hooks' report, beside the floor of the same move reaching a bare XInput2
//   client; and the hook thread's share of a core and the moves' delays at 8,000 and 1,000 moves a
//   second;
// - the driven side: the hook thread's share of a core while the platform injects 8,000 moves a
//   second, all of them its own and none reported;
// - the hook thread with nothing happening: how often it wakes.
#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/x11/x11_test_window.hpp"
#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/platform/x11/x11_platform.hpp"
#include "support/xvfb.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace quolla;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kRate = 8'000;  // moves a second
constexpr std::uint64_t kStreamSeconds = 5;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report_percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}

std::chrono::nanoseconds this_thread_cpu() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// What the scheduler counted for this process's threads with that name: processor time, and
// how often they were switched to (each wake-up of a thread that slept is one).
struct ThreadUse {
  std::chrono::nanoseconds cpu{0};
  long long switches = 0;
};

ThreadUse named_thread_use(const std::string& name) {
  ThreadUse total;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return total;
  while (dirent* entry = ::readdir(dir)) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    if (comm != name) continue;
    long long ns = 0, waited = 0, switches = 0;
    std::ifstream(task + "/schedstat") >> ns >> waited >> switches;
    total.cpu += std::chrono::nanoseconds(ns);
    total.switches += switches;
  }
  ::closedir(dir);
  return total;
}

// An X11 platform with its hooks running on an Xvfb of its own, the motion they report counted.
struct Hooked {
  test::Xvfb x;
  std::shared_ptr<platform::Platform> p;
  std::shared_ptr<platform::HookShared> shared;
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> motions{0};
  std::atomic<double> moved_x{0};
  std::atomic<Clock::rep> motion_at{0};
  // Each report's time and the sum of dx up to it.
  std::mutex lock;
  std::vector<std::pair<Clock::time_point, double>> reports;

  explicit Hooked(bool forwarding) {
    if (x.display().empty()) throw std::runtime_error("Xvfb did not start");
    p = x11::make_x11_platform(x.display());
    shared = platform::new_hook_shared([this](platform::HookEvent e) {
      if (std::holds_alternative<platform::hook::Running>(e)) running = true;
      auto* m = std::get_if<platform::hook::Motion>(&e);
      if (!m) return;
      const auto now = Clock::now();
      const double sum = moved_x.fetch_add(m->dx) + m->dx;
      {
        std::lock_guard guard(lock);
        reports.emplace_back(now, sum);
      }
      motion_at.store(now.time_since_epoch().count());
      motions.fetch_add(1, std::memory_order_release);
    });
    (void)p->start_hooks(shared);
    for (int i = 0; i < 1000 && !running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!running) throw std::runtime_error("the hooks did not start");
    if (!forwarding) return;
    // As when control leaves for another computer: the hooks take the mouse and the cursor hides.
    platform::set_hook_forwarding(*shared, true);
    p->hide_cursor();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
};

// The user's mouse: another client moving the pointer through XTest, one request at a time.
struct Mouse {
  x11::Connection conn;
  explicit Mouse(const std::string& display) : conn(*x11::Connection::open(display)) {}
  void move(int dx) {
    XTestFakeRelativeMotionEvent(conn.get(), dx, 0, CurrentTime);
    XFlush(conn.get());
  }
};

void BM_InjectedKeyReachesAWindow(benchmark::State& state) {
  test::Xvfb x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  test::DesktopWindow window(x.display());
  auto p = x11::make_x11_platform(x.display());
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = Clock::now();
    p->inject_input(platform::inject::Key{true, 0x70004});
    if (!window.wait_for_key(test::kKeycodeA, true)) {
      state.SkipWithError("the key did not arrive");
      return;
    }
    us.push_back(micros(Clock::now() - start));
    state.PauseTiming();
    p->inject_input(platform::inject::Key{false, 0x70004});
    (void)window.wait_for_key(test::kKeycodeA, false);
    state.ResumeTiming();
  }
  report_percentiles(state, us);
}
BENCHMARK(BM_InjectedKeyReachesAWindow)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Moves of one pixel, one at a time and 2 ms apart (a mouse reporting 500 times a second, slower
// than the hooks gather motion): from the XTest call until `count` has grown, at the time `at`
// says.
void moves_one_at_a_time(benchmark::State& state, Mouse& mouse, const std::atomic<std::uint64_t>& count,
                         const std::atomic<Clock::rep>& at) {
  std::vector<double> us;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
    const auto before = count.load();
    const auto t0 = Clock::now();
    mouse.move(i++ % 2 ? -1 : 1);
    while (count.load(std::memory_order_acquire) == before) {
      if (Clock::now() - t0 > std::chrono::seconds(5)) {
        state.SkipWithError("the move did not arrive");
        return;
      }
    }
    us.push_back(micros(Clock::duration(at.load()) - t0.time_since_epoch()));
  }
  report_percentiles(state, us);
}

// While forwarding, until the hooks report the move.
void BM_MoveToHookReport(benchmark::State& state) {
  Hooked h(true);
  Mouse mouse(h.x.display());
  moves_one_at_a_time(state, mouse, h.motions, h.motion_at);
}
BENCHMARK(BM_MoveToHookReport)->Iterations(5'000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor: a bare client that selected raw motion and reads it on a thread of its own
// ("raw-reader"), blocking in Xlib between events.
struct BareRawClient {
  test::Xvfb x;
  x11::Connection conn;
  int opcode = 0;
  std::atomic<std::uint64_t> got{0};
  std::atomic<Clock::rep> got_at{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  BareRawClient() : conn(*x11::Connection::open(x.display())) {
    Display* d = conn.get();
    int event = 0, error = 0, major = 2, minor = 2;
    XQueryExtension(d, "XInputExtension", &opcode, &event, &error);
    XIQueryVersion(d, &major, &minor);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XSync(d, False);
    thread = std::thread([this, d] {
      pthread_setname_np(pthread_self(), "raw-reader");
      while (!stop) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(d, &ev.xcookie))
          continue;
        XFreeEventData(d, &ev.xcookie);
        got_at.store(Clock::now().time_since_epoch().count());
        got.fetch_add(1, std::memory_order_release);
      }
    });
  }
  ~BareRawClient() {
    stop = true;
    Mouse(x.display()).move(1);  // wakes the reader once more
    thread.join();
  }
};

void BM_MoveToBareRawClient(benchmark::State& state) {
  BareRawClient bare;
  Mouse mouse(bare.x.display());
  moves_one_at_a_time(state, mouse, bare.got, bare.got_at);
}
BENCHMARK(BM_MoveToBareRawClient)->Iterations(5'000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A steady stream of moves, `rate` a second for 5 s: the share of a core the named thread used,
// and how often it was switched to.
template <class Move>
void stream_at(benchmark::State& state, std::uint64_t rate, const std::string& thread, Move&& move) {
  const auto use0 = named_thread_use(thread);
  const auto start = Clock::now();
  const std::uint64_t count = rate * kStreamSeconds;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + i * std::chrono::nanoseconds(1'000'000'000 / rate));
    move(i);
  }
  const auto wall = Clock::now() - start;
  // What is still on its way arrives within a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double wall_ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
  state.counters["rate_per_s"] = double(count) / (wall_ns / 1e9);
  const auto use = named_thread_use(thread);
  state.counters[thread + "_pct"] = 100.0 * double((use.cpu - use0.cpu).count()) / wall_ns;
  state.counters[thread + "_wakeups_per_s"] = double(use.switches - use0.switches) / (wall_ns / 1e9);
}

void BM_BareRawClient8kHz(benchmark::State& state) {
  BareRawClient bare;
  Mouse mouse(bare.x.display());
  for (auto _ : state) stream_at(state, kRate, "raw-reader", [&](std::uint64_t) { mouse.move(1); });
}
BENCHMARK(BM_BareRawClient8kHz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Moves at 8,000 or 1,000 a second for 5 s while forwarding: the hook thread's share of a core,
// whether every pixel arrived, and each move's delay from its XTest call until the first report
// whose sum includes it.
void BM_ForwardedMotion(benchmark::State& state) {
  Hooked h(true);
  Mouse mouse(h.x.display());
  const auto rate = std::uint64_t(state.range(0));
  const std::uint64_t count = rate * kStreamSeconds;
  std::vector<Clock::time_point> sent(count);
  for (auto _ : state) {
    const double moved0 = h.moved_x.load();
    const auto reports0 = h.motions.load();
    h.reports.clear();
    stream_at(state, rate, "quolla-hooks", [&](std::uint64_t i) {
      sent[i] = Clock::now();
      mouse.move(1);
    });
    state.counters["reports"] = double(h.motions.load() - reports0);
    state.counters["pixels_lost"] = double(count) - (h.moved_x.load() - moved0);
    std::lock_guard guard(h.lock);
    std::vector<double> us;
    std::size_t move = 0;
    for (const auto& [at, sum] : h.reports)
      for (; move < count && double(move + 1) <= sum - moved0; ++move) us.push_back(micros(at - sent[move]));
    if (us.empty()) continue;
    std::sort(us.begin(), us.end());
    state.counters["move_to_report_p50_us"] = us[us.size() / 2];
    state.counters["move_to_report_p99_us"] = us[us.size() * 99 / 100];
  }
}
BENCHMARK(BM_ForwardedMotion)->Arg(8'000)->Arg(1'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Driven by another computer: the platform injects 8,000 moves a second for 5 s, as the engine
// does for every PointerTo; the hook thread sees each of them and reports none.
void BM_OwnInjections8kHz(benchmark::State& state) {
  Hooked h(false);
  for (auto _ : state) {
    const auto reports0 = h.motions.load();
    std::chrono::nanoseconds inject_cpu{0};
    const auto start = Clock::now();
    stream_at(state, kRate, "quolla-hooks", [&](std::uint64_t i) {
      const auto c0 = this_thread_cpu();
      h.p->inject_input(platform::inject::MoveAbs{double(200 + i % 2), 200});
      inject_cpu += this_thread_cpu() - c0;
    });
    const double wall_ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    state.counters["inject_calls_pct"] = 100.0 * double(inject_cpu.count()) / (wall_ns - 500e6);
    state.counters["reports"] = double(h.motions.load() - reports0);
  }
}
BENCHMARK(BM_OwnInjections8kHz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Nothing happens for 20 s, with the hooks watching (0) or forwarding (1): how often the hook
// thread ran, and its share of a core.
void BM_IdleHooks(benchmark::State& state) {
  Hooked h(state.range(0) != 0);
  for (auto _ : state) {
    const auto before = named_thread_use("quolla-hooks");
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const auto after = named_thread_use("quolla-hooks");
    const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["wakeups_per_s"] = double(after.switches - before.switches) / wall_s;
    state.counters["quolla-hooks_pct"] = 100.0 * std::chrono::duration<double>(after.cpu - before.cpu).count() / wall_s;
  }
}
BENCHMARK(BM_IdleHooks)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
