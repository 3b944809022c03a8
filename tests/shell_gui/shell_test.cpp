// The shell set up as the program sets it up, with a simulated engine beneath: the tray menu as a
// tray host sees it, notices while the window is hidden, a second start's paths reaching the
// page, and closing the window.
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "desktop_bus.hpp"
#include "gui_helpers.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/engine/start.hpp"
#include "quolla-core/platform/sim/sim_clipboard.hpp"
#include "quolla-core/platform/sim/sim_platform.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/second_start.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/embedded.hpp"
#include "support/engine_fixture.hpp"

const quolla::assets::AssetSet& quolla_test_page_assets();

namespace quolla {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto data = dir / "data";
    std::filesystem::create_directories(data);
    test::write_text(config::settings_path(data), R"({"general": {"onboarded": true}, "network": {"port": )" +
                                                      std::to_string(test::free_loopback_port()) +
                                                      R"(, "discovery": false}})");
    app = std::make_unique<gtk::Application>(quolla_test_page_assets(), quolla_program_icons(), bridge::page_commands(),
                                             data);
    app->set_release_page_after(release_page_after);
    auto [tx, rx] = net::make_unbounded<engine::UiEvent>();
    notices.emplace(tx);
    engine::StartOptions options;
    options.data_dir = data;
    options.clipboard_folder = dir / "clipboard";
    options.version = app::kAppVersion;
    options.platform = std::make_shared<sim::SimPlatform>();
    options.clipboard = std::make_shared<sim::SimClipboard>();
    options.allow_discovery = false;
    options.listen_address = asio::ip::address_v4::loopback();
    options.executor = app->runtime().executor();
    options.blocking = app->runtime().blocking();
    auto engine = engine::engine_start(std::move(options), std::move(tx));
    ASSERT_TRUE(engine) << engine.error().message;
    app::StartupValues values;
    values.data_dir = data;
    values.onboarded = true;
    auto ok = app::setup_shell(*app, std::move(values), *engine, std::move(rx));
    ASSERT_TRUE(ok) << ok.error().message;
    ASSERT_TRUE(test::spin_until([&] { return app->tray_available(); }));
    ASSERT_TRUE(test::spin_until([&] { return js("return window.handedOver !== undefined") == "true"; }));
  }
  void TearDown() override {
    if (auto ctx = app->state().get<app::AppCtx>())
      asio::co_spawn(app->runtime().executor(), ctx->engine.request_shutdown(), asio::use_future).get();
    app.reset();
  }

  std::string js(const std::string& body) { return test::page_js(app->main_window()->page().view(), body); }
  // The payloads of the page events of this name that the page got so far.
  json received(const std::string& name) {
    return json::parse(
        js("return window.received.filter(e => e.name === " + json(name).dump() + ").map(e => e.payload)"));
  }
  bool window_visible() { return gtk_widget_get_visible(GTK_WIDGET(app->main_window()->window())); }

  std::chrono::milliseconds release_page_after = 10s;
  test::TrayHost tray_host;  // closing goes to the tray, which a tray host shows
  test::TempDir dir;
  std::unique_ptr<gtk::Application> app;
  std::optional<net::UnboundedSender<engine::UiEvent>> notices;
};

TEST_F(ShellTest, PausingFromTheTrayReachesTheTrayAndThePage) {
  ASSERT_TRUE(test::spin_until([] {
    auto status = test::tray_item("No computers connected");
    return status.has_value();
  })) << "the first snapshot sets the status line";
  ASSERT_TRUE(test::click_tray_item("Pause Sharing"));
  ASSERT_TRUE(test::spin_until([] {
    auto pause = test::tray_item("Pause Sharing");
    return test::tray_item("Sharing paused") && pause && pause->checked == true;
  }));
  EXPECT_EQ(test::tray_item("Lock Cursor to This Screen")->checked, false);
  ASSERT_TRUE(test::spin_until([&] {
    auto states = received("quolla://state");
    return !states.empty() && states.back()["paused"] == true;
  }));

  ASSERT_TRUE(test::click_tray_item("Pause Sharing"));
  ASSERT_TRUE(test::spin_until([] { return test::tray_item("No computers connected").has_value(); }));
  EXPECT_EQ(test::tray_item("Pause Sharing")->checked, false);
}

TEST_F(ShellTest, ClosingHidesAndANoticeWhileHiddenBecomesANotification) {
  test::NotificationServer server;
  gtk_window_close(app->main_window()->window());
  ASSERT_TRUE(test::spin_until([&] { return !window_visible(); }));
  ASSERT_NE(app->main_window(), nullptr) << "hidden, not gone";

  // A toast stays on the page; the notice becomes a notification whose body is plain text.
  notices->push(engine::ui::Toast{"Saved", "Settings saved", "success"});
  notices->push(engine::ui::Notify{"<i>Eve</i> wants to pair", "Enter 123 456 on <b>Eve</b> & co."});
  ASSERT_TRUE(test::spin_until([&] { return !server.shown().empty(); }));
  test::spin_for(300ms);
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "<i>Eve</i> wants to pair");
  EXPECT_EQ(shown[0].body, "Enter 123 456 on &lt;b&gt;Eve&lt;/b&gt; &amp; co.");
  EXPECT_EQ(received("quolla://toast"), json::parse(R"([{"kind":"success","title":"Saved","body":"Settings saved"}])"));

  // "Open Quolla" brings it back.
  ASSERT_TRUE(test::click_tray_item("Open Quolla"));
  EXPECT_TRUE(test::spin_until([&] { return window_visible(); }));
}

TEST_F(ShellTest, AWindowClosedToTheTrayGetsNoPointerNoticesUntilOpenedAgain) {
  notices->push(engine::ui::Pointer{"desk", 1, 2});
  ASSERT_TRUE(test::spin_until([&] { return received("quolla://pointer").size() == 1; }));

  gtk_window_close(app->main_window()->window());
  ASSERT_TRUE(test::spin_until([&] { return !window_visible(); }));
  notices->push(engine::ui::Pointer{"desk", 3, 4});
  notices->push(engine::ui::Toast{"Marker", "after the pointer", "info"});
  ASSERT_TRUE(test::spin_until([&] { return !received("quolla://toast").empty(); }));
  EXPECT_EQ(received("quolla://pointer").size(), 1u) << "a pointer notice reached the hidden page";

  ASSERT_TRUE(test::click_tray_item("Open Quolla"));
  ASSERT_TRUE(test::spin_until([&] { return window_visible(); }));
  notices->push(engine::ui::Pointer{"desk", 5, 6});
  ASSERT_TRUE(test::spin_until([&] { return received("quolla://pointer").size() == 2; }));
  EXPECT_EQ(received("quolla://pointer").back(), json::parse(R"({"device":"desk","x":5.0,"y":6.0})"));
}

// The page's web process goes soon after the window is hidden.
class ShellReleaseTest : public ShellTest {
 protected:
  ShellReleaseTest() { release_page_after = 300ms; }
};

TEST_F(ShellReleaseTest, AHiddenWindowsPageGoesAndShowsTheStateAsItIsWhenShownAgain) {
  gtk_window_close(app->main_window()->window());
  ASSERT_TRUE(test::spin_until([&] { return !app->main_window()->page_live(); }));

  // While the page is gone the tray works and the engine's state moves on.
  ASSERT_TRUE(test::click_tray_item("Pause Sharing"));
  ASSERT_TRUE(test::spin_until([] { return test::tray_item("Sharing paused").has_value(); }));
  notices->push(engine::ui::Toast{"Saved", "Settings saved", "success"});

  ASSERT_TRUE(test::click_tray_item("Open Quolla"));
  ASSERT_TRUE(test::spin_until([&] { return window_visible() && js("return window.ready === true") == "true"; }));
  EXPECT_EQ(js("return window.state.paused"), "true");
  EXPECT_TRUE(received("quolla://toast").empty()) << "the new page got an event from before it loaded";
  // It listens again: a state change reaches it as an event.
  ASSERT_TRUE(test::click_tray_item("Pause Sharing"));
  ASSERT_TRUE(test::spin_until([&] {
    auto states = received("quolla://state");
    return !states.empty() && states.back()["paused"] == false;
  }));
}

TEST_F(ShellTest, ASecondStartsPathsReachThePageOnce) {
  gtk_widget_hide(GTK_WIDGET(app->main_window()->window()));
  app::on_second_instance(*app, {"quolla", "--send", "one.txt", "/abs/two.txt"}, dir.path().string());
  const json paths = {(dir / "one.txt").string(), "/abs/two.txt"};
  ASSERT_TRUE(test::spin_until([&] { return !received("quolla://send-request").empty(); }));
  EXPECT_TRUE(window_visible());
  EXPECT_EQ(received("quolla://send-request"), json::array({{{"paths", paths}}}));

  // While the page reloads it listens to nothing: the paths wait and the new page takes them.
  // The window's thread is held until the hand-over is due, so WebKit has not yet reported the
  // start of the load the view has begun.
  js("window.before = true; return null");
  webkit_web_view_reload(app->main_window()->page().view());
  app::on_second_instance(*app, {"quolla", "--send", "/three"}, "/");
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(test::spin_until([&] {
    return js("return window.before === undefined && window.handedOver !== undefined && "
              "window.handedOver.length + window.received.length > 0") == "true";
  }));
  test::spin_for(1s);
  auto handed = json::parse(js("return window.handedOver"));
  auto sent = received("quolla://send-request");
  if (handed.empty()) {
    EXPECT_EQ(sent, json::array({{{"paths", {"/three"}}}}));
  } else {
    EXPECT_EQ(handed, json::array({"/three"}));
    EXPECT_TRUE(sent.empty());
  }
}

}  // namespace
}  // namespace quolla
