// The program's own page in the program's own setup: the engine on this desktop's input and
// clipboard, the tray, the notice forwarding and the window, set up as a start does, with the
// page worked as a user would (clicks, typing, shortcuts) and every effect coming through the
// real commands and notices.
#include <fstream>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "gui_helpers.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/log.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/log_files.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/embedded.hpp"
#include "shell/assets/serve.hpp"
#include "support/engine_fixture.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

namespace quolla {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

class ProgramPageTest : public testing::Test {
 protected:
  // One logging pipeline per process, as in the program.
  static void SetUpTestSuite() {
    logs_home = new test::TempDir;
    auto started = app::start_logging(config::logs_dir(logs_home->path()), "info");
    ASSERT_TRUE(started) << started.error().message;
    logging = new app::Logging(std::move(*started));
  }
  static void TearDownTestSuite() {
    delete logging;
    logging = nullptr;
    delete logs_home;
  }

  void SetUp() override {
    auto index = assets::asset_bytes(quolla_page_assets(), "/index.html");
    ASSERT_TRUE(index);
    if (std::string(index->begin(), index->end()).find("injectedRan") != std::string::npos)
      GTEST_SKIP() << "the program was built without its page (no npm)";
    ASSERT_TRUE(logging);
    log::set_filter(app::build_log_filter("info").directives);
    port = test::free_loopback_port();
    fs::create_directories(data_dir());
    test::write_text(
        config::settings_path(data_dir()),
        Json{{"general", {{"onboarded", true}}}, {"network", {{"port", port}, {"discovery", false}}}}.dump());

    app = std::make_unique<gtk::Application>(quolla_page_assets(), quolla_program_icons(), bridge::page_commands(),
                                             data_dir());
    app::StartupValues values{.data_dir = data_dir(),
                              .pending_send = {},
                              .log_filter = logging->filter,
                              .log_guard = logging->guard,
                              .launch_at_login = false,
                              .onboarded = true};
    auto ok = app::setup(*app, std::move(values));
    ASSERT_TRUE(ok) << ok.error().message;
    ASSERT_TRUE(app->main_window());
    ASSERT_TRUE(
        test::spin_until([&] { return js("return !!document.querySelector('nav[aria-label=\"Main\"]')") == "true"; },
                         30s))
        << js("return document.body.innerText");
  }
  void TearDown() override {
    if (!app) return;
    auto ctx = app->state().get<app::AppCtx>();
    asio::co_spawn(app->runtime().executor(), ctx->engine.request_shutdown(), asio::use_future).wait();
    app.reset();
    log::set_filter(app::build_log_filter("info").directives);
  }

  fs::path data_dir() const { return dir.path() / "data"; }
  std::string js(const std::string& body) { return test::page_js(app->main_window()->page().view(), body); }
  bool page_shows(const std::string& text, std::chrono::milliseconds timeout = 15s) {
    return test::spin_until(
        [&] { return js("return document.body.innerText.includes(" + Json(text).dump() + ")") == "true"; }, timeout);
  }
  // Clicks the first element matching the selector whose text contains the words, once the page
  // shows one.
  bool click(const std::string& selector, const std::string& words = "") {
    return test::spin_until([&] {
      return js("const el = [...document.querySelectorAll(" + Json(selector).dump() +
                ")].find(e => e.textContent.includes(" + Json(words).dump() +
                ")); if (!el) return false; el.click(); return true") == "true";
    });
  }
  // Types into a text field: focus, the new text; leaving it is the caller's.
  bool type(const std::string& selector, const std::string& text) {
    return test::spin_until([&] {
      return js("const el = document.querySelector(" + Json(selector).dump() +
                "); if (!el) return false; el.focus(); el.value = " + Json(text).dump() +
                "; el.dispatchEvent(new Event('input', {bubbles: true})); return true") == "true";
    });
  }
  void shortcut(char digit) {
    js(std::string("window.dispatchEvent(new KeyboardEvent('keydown', {key: '") + digit +
       "', ctrlKey: true, bubbles: true})); return null");
  }
  // Moves the display's pointer onto the middle of the first element matching the selector whose
  // text contains the words, as a user's hand does; false when the page shows none.
  bool point_at(const std::string& selector, const std::string& words) {
    std::string at;
    if (!test::spin_until([&] {
          at = js("const el = [...document.querySelectorAll(" + Json(selector).dump() +
                  ")].find(e => e.textContent.includes(" + Json(words).dump() +
                  ")); if (!el) return null; const r = el.getBoundingClientRect(); "
                  "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]");
          return at.starts_with("[");
        }))
      return false;
    auto xy = Json::parse(at);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(app->main_window()->window())), &x, &y);
    return test::run_command({"xdotool", "mousemove", "--sync", std::to_string(x + xy[0].get<int>()),
                              std::to_string(y + xy[1].get<int>())},
                             {})
               .status == 0;
  }
  // A press and release of the display's primary button where the pointer is.
  void click_here() { test::run_command({"xdotool", "click", "1"}, {}); }
  Json stored() {
    return Json::parse(config::serialize_settings(config::load_settings(config::settings_path(data_dir()))));
  }
  static inline test::TempDir* logs_home = nullptr;
  static inline app::Logging* logging = nullptr;
  test::TempDir dir;
  std::uint16_t port = 0;
  std::unique_ptr<gtk::Application> app;
};

TEST_F(ProgramPageTest, TheDevicesPageAndTheAddressDialogWorkThroughTheEngine) {
  shortcut('4');
  ASSERT_TRUE(page_shows("Advanced"));
  shortcut('1');
  ASSERT_TRUE(page_shows("Your desk"));
  ASSERT_TRUE(click("button", "Add by IP"));
  ASSERT_TRUE(page_shows("Add a computer by address"));

  // No Quolla listens there: the engine tries, fails, and the pairing dialog says so.
  const auto closed = std::to_string(test::free_loopback_port());
  ASSERT_TRUE(type("#ip-input", "127.0.0.1:" + closed));
  ASSERT_TRUE(click("button[type=submit]", "Connect"));
  ASSERT_TRUE(page_shows("Couldn't reach that computer", 30s)) << js("return document.body.innerText");
  // The address was kept for the beacons, through the engine's own save.
  EXPECT_EQ(stored()["network"]["manualPeers"], Json::array({"127.0.0.1:" + closed}));
}

// A user who pairs, reads the success and then goes for "Arrange displays" gets there, also when
// the engine drops the finished pairing while the pointer is on its way: a dialog the user is
// working with stays until they choose.
TEST_F(ProgramPageTest, ArrangeDisplaysAfterAPairingShowsTheArrangement) {
  test::EngineFixture peer;
  peer.allow_discovery = false;
  peer.settings.network.discovery = false;
  peer.settings.general.device_name = "Peer";
  ASSERT_TRUE(peer.start());
  ASSERT_TRUE(click("button", "Add by IP"));
  ASSERT_TRUE(type("#ip-input", "127.0.0.1:" + std::to_string(peer.handle().port())));
  ASSERT_TRUE(click("button[type=submit]", "Connect"));
  auto shown = peer.wait_for_state([](const engine::AppState& s) { return s.pairing && s.pairing->code; }, 30s);
  ASSERT_TRUE(shown);
  // Notes whether the last snapshot the page got still carries a pairing.
  js("const f = window.__quollaEvent; window.__quollaEvent = (name, payload) => { if (name === 'quolla://state') "
     "window.pairing = JSON.parse(payload).pairing; return f(name, payload); }; return null");
  // The pointer is on the dialog, and the page knows it, before the code goes in: the engine drops
  // the pairing 3 s after the success, and a loaded machine's web process can take longer than
  // that to take in a pointer moved after it.
  ASSERT_TRUE(point_at("[role=dialog]", ""));
  ASSERT_TRUE(test::spin_until(
      [&] { return js("return !!document.querySelector('[role=dialog]')?.matches(':hover')") == "true"; }));
  ASSERT_TRUE(test::spin_until([&] {
    return js("const box = document.querySelector('.box'); if (!box) return false; const d = new DataTransfer(); "
              "d.setData('text', " +
              Json(*shown->pairing->code).dump() +
              "); box.dispatchEvent(new ClipboardEvent('paste', {clipboardData: d, bubbles: true, "
              "cancelable: true})); return true") == "true";
  })) << js("return document.body.innerText");
  ASSERT_TRUE(page_shows("Paired with Peer"));
  ASSERT_TRUE(point_at("button", "Arrange displays"));
  // The engine drops the record a few seconds after the success, and the page has drawn that.
  ASSERT_TRUE(test::spin_until([&] {
    return js("if (window.pairing !== null) return false; await new Promise(r => requestAnimationFrame(r)); "
              "return true") == "true";
  }));
  click_here();
  // The dialog goes once its closing animation has run, which takes the web process as long as
  // drawing does on a loaded machine.
  EXPECT_TRUE(test::spin_until([&] {
    return js("return !!document.querySelector('.page-arrangement') && !document.querySelector('[role=dialog]')") ==
           "true";
  })) << js("return document.body.innerText");
  peer.shutdown();
}

TEST_F(ProgramPageTest, TheSettingsPageReachesTheProgram) {
  shortcut('4');
  ASSERT_TRUE(click("nav[aria-label=\"Settings sections\"] button", "Advanced"));
  ASSERT_TRUE(page_shows("Log detail"));
  ASSERT_TRUE(click("#adv-log"));
  ASSERT_TRUE(click("[role=option]", "Debug"));
  ASSERT_TRUE(test::spin_until([&] { return stored()["advanced"]["logLevel"] == "debug"; }));
  EXPECT_TRUE(test::spin_until([] { return log::enabled(log::Level::debug, "quolla_core::engine"); }));

  const auto next = test::free_loopback_port();
  ASSERT_TRUE(click("nav[aria-label=\"Settings sections\"] button", "Network"));
  ASSERT_TRUE(page_shows("Port"));
  ASSERT_TRUE(type("#n-port", std::to_string(next)));
  js("document.querySelector('#n-port').blur(); return null");
  ASSERT_TRUE(test::spin_until([&] { return stored()["network"]["port"] == next; }));
  // The engine keeps listening where it is, and the page passes on what it says about that.
  EXPECT_TRUE(page_shows("Restart Quolla to start using the new network port."));
  EXPECT_EQ(app->state().get<app::AppCtx>()->engine.port(), port);
}

}  // namespace
}  // namespace quolla
