// The page in the real web engine: served from the embedded files under its policy, talking to
// the shell through the bridge, kept on its origin.
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gui_helpers.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/assets/embedded.hpp"
#include "shell/assets/serve.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/scheme.hpp"
#include "support/engine_fixture.hpp"

const quolla::assets::AssetSet& quolla_test_page_assets();

namespace quolla {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    engine.allow_discovery = false;
    ASSERT_TRUE(engine.start());
    app = std::make_unique<gtk::Application>(quolla_test_page_assets(), quolla_program_icons(), bridge::page_commands(),
                                             engine.data_dir());
    app->state().manage(std::make_shared<app::AppCtx>(engine.data_dir(), engine.handle(), app::LogFilterReload{},
                                                      std::vector<std::string>{}));
    auto made = app->create_main_window();
    ASSERT_TRUE(made) << made.error().message;
    window = *made;
    window->present();
    ASSERT_TRUE(test::spin_until([&] { return js("return window.ready === true") == "true"; }));
  }
  void TearDown() override { app.reset(); }

  std::string js(const std::string& body) { return test::page_js(window->page().view(), body); }
  // A page call's outcome: its answer as JSON, or "rejected: " and the error's text.
  std::string call(const std::string& cmd, const std::string& args = "{}") {
    return js("try { return await window.call(" + json(cmd).dump() + ", " + args +
              "); } catch (e) { return 'rejected: ' + (e && e.message !== undefined ? e.message : String(e)); }");
  }

  test::EngineFixture engine;
  std::unique_ptr<gtk::Application> app;
  gtk::MainWindow* window = nullptr;
};

TEST_F(PageTest, ServesTheEntryDocumentUnderItsPolicy) {
  WebKitWebView* view = window->page().view();
  EXPECT_STREQ(webkit_web_view_get_uri(view), "quolla://localhost/index.html?theme=light");
  // The policy the page runs under is the one its answer carried (the page declares none).
  auto violations = json::parse(js("return window.violations"));
  ASSERT_FALSE(violations.empty());
  EXPECT_EQ(violations[0]["policy"], assets::page_policy(quolla_test_page_assets(), "/index.html"));
  // The listed inline script ran and the module script loaded; the style sheet applied.
  EXPECT_EQ(js("return window.inlineRan"), "true");
  EXPECT_EQ(js("return getComputedStyle(document.body).display"), "\"grid\"");

  // "/" is the entry document too.
  webkit_web_view_load_uri(view, "quolla://localhost/");
  ASSERT_TRUE(test::spin_until([&] { return js("return window.ready === true") == "true"; }));
  EXPECT_STREQ(webkit_web_view_get_uri(view), "quolla://localhost/");
  EXPECT_EQ(js("return document.title"), "\"Quolla\"");
}

TEST_F(PageTest, InlineCodeThePolicyDoesNotListNeverRuns) {
  EXPECT_EQ(js("return window.injectedRan === undefined"), "true");
  EXPECT_EQ(js("return window.handlerRan === undefined"), "true");
  EXPECT_EQ(js("return window.evalResult"), "\"EvalError\"");
  auto violations = json::parse(js("return window.violations.map(v => v.directive)"));
  EXPECT_NE(std::find(violations.begin(), violations.end(), "script-src-elem"), violations.end()) << violations;
}

// WebKit composites again only what changed: a box that moves shows where it is and leaves
// nothing where it was, also where the two places overlap.
TEST_F(PageTest, WhatMovesIsDrawnWhereItIsAndNowhereElse) {
  constexpr int kSide = 40;
  ASSERT_EQ(js("const box = document.createElement('div'); box.id = 'box';"
               "box.style.cssText = 'position: fixed; left: 0; top: 0; width: 40px; height: 40px; "
               "background: #ff0000; z-index: 5'; document.body.append(box); return null"),
            "null");
  GtkWidget* view = GTK_WIDGET(window->page().view());
  auto red_at = [&](int x, int y) {
    auto c = test::screen_colour_at(view, x, y);
    return c && (*c)[0] > 200 && (*c)[1] < 80 && (*c)[2] < 80;
  };
  using Place = std::pair<int, int>;
  auto inside = [](Place box, int x, int y) {
    return x >= box.first && x < box.first + kSide && y >= box.second && y < box.second + kSide;
  };
  std::optional<Place> was;
  for (Place at : {Place{40, 60}, {200, 60}, {120, 140}, {320, 100}, {300, 110}}) {
    SCOPED_TRACE(testing::Message() << "box at " << at.first << ", " << at.second);
    js("document.getElementById('box').style.transform = 'translate(" + std::to_string(at.first) + "px, " +
       std::to_string(at.second) + "px)'; return null");
    // A corner of where the box was that it no longer covers.
    std::optional<Place> left_behind;
    if (was)
      for (auto [dx, dy] : {Place{2, 2}, {kSide - 3, 2}, {2, kSide - 3}, {kSide - 3, kSide - 3}})
        if (!inside(at, was->first + dx, was->second + dy)) left_behind = Place{was->first + dx, was->second + dy};
    // The first place waits for the web view's first frame as well, which a loaded machine gives
    // well over ten seconds later; a place never drawn stops the test.
    ASSERT_TRUE(test::spin_until([&] {
      return red_at(at.first + kSide / 2, at.second + kSide / 2) &&
             (!left_behind || !red_at(left_behind->first, left_behind->second));
    }));
    was = at;
  }
}

TEST_F(PageTest, CommandsGetTheirAnswers) {
  auto state = json::parse(call("get_state"));
  EXPECT_EQ(state["me"]["id"].get<std::string>().size(), 16u);
  EXPECT_EQ(call("take_send_request"), "[]");
  auto info = json::parse(call("get_app_info"));
  EXPECT_EQ(info["version"], "1.0.0");
  EXPECT_EQ(info["windowEffects"], false);
  // Names are matched exactly; a near miss is no command.
  EXPECT_EQ(call("Get_state"), "\"rejected: command Get_state not found\"");
  EXPECT_EQ(call("get_state "), "\"rejected: command get_state  not found\"");
  EXPECT_EQ(js("try { await window.webkit.messageHandlers.quolla.postMessage('get_state'); return 'answered' } "
               "catch (e) { return e.message }"),
            "\"a page call needs a command name\"");
}

TEST_F(PageTest, OnlyTheListedWindowOperationsRun) {
  EXPECT_EQ(call("window.is_maximized"), "false");
  EXPECT_EQ(call("window.set_title", "{\"title\": \"x\"}"),
            "\"rejected: the window operation window.set_title is not allowed\"");
  EXPECT_EQ(call("dialog.save"), "\"rejected: the window operation dialog.save is not allowed\"");
}

TEST_F(PageTest, ThePageNeverLeavesItsOrigin) {
  js("location.href = 'https://example.invalid/'; return null");
  js("window.open('https://example.invalid/'); return null");
  test::spin_for(500ms);
  EXPECT_STREQ(webkit_web_view_get_uri(window->page().view()), "quolla://localhost/index.html?theme=light");
  EXPECT_EQ(js("return window.ready"), "true");
}

TEST_F(PageTest, AnotherViewHasNoBridge) {
  WebKitWebContext* context = webkit_web_context_new();
  gtk::register_page_scheme(context, quolla_test_page_assets());
  GtkWidget* other = GTK_WIDGET(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(other), "quolla://localhost/index.html");
  ASSERT_TRUE(test::spin_until([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(other)); }));
  EXPECT_EQ(test::page_js(WEBKIT_WEB_VIEW(other), "return typeof window.webkit?.messageHandlers?.quolla"),
            "\"undefined\"");
  g_object_unref(other);
  g_object_unref(context);
}

TEST_F(PageTest, EventsArriveInOrderWithTheirPayloadsIntact) {
  const std::string tricky = "</script>'\"\\`${x}\u2028";
  std::thread sender([&] {
    for (int i = 0; i < 100; ++i) app->emit("quolla://toast", json{{"i", i}, {"text", tricky}}.dump());
  });
  sender.join();
  ASSERT_TRUE(test::spin_until([&] { return js("return window.received.length") == "100"; }));
  auto received = json::parse(js("return window.received"));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(received[i]["name"], "quolla://toast");
    EXPECT_EQ(received[i]["payload"]["i"], i);
    EXPECT_EQ(received[i]["payload"]["text"], tricky);
  }
}

TEST_F(PageTest, TheWindowHasItsSizeAndIsKeptForReview) {
  int width = 0, height = 0;
  gtk_window_get_size(window->window(), &width, &height);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 740);
  EXPECT_TRUE(gtk_window_get_decorated(window->window())) << "the window manager frames it";
  gtk_window_resize(window->window(), 300, 200);
  test::spin_for(300ms);
  gtk_window_get_size(window->window(), &width, &height);
  EXPECT_GE(width, 880);
  EXPECT_GE(height, 600);
  gtk_window_resize(window->window(), 1100, 740);
  test::spin_for(500ms);
  EXPECT_TRUE(test::save_screenshot(gtk_widget_get_window(GTK_WIDGET(window->window())),
                                    std::filesystem::path(QUOLLA_ARTIFACTS) / "shell-window.png"));
}

// The page's storage (where the first paint finds its theme) lives in the data directory: a
// program on another data directory neither sees nor overwrites it.
TEST_F(PageTest, EachDataDirectoryKeepsItsOwnPageStorage) {
  ASSERT_EQ(js("localStorage.setItem('quolla.look', 'mine'); return localStorage.getItem('quolla.look')"), "\"mine\"");
  app.reset();

  // The page of a program with its own data directory, while it runs.
  auto on = [&](const std::filesystem::path& data, const std::string& body) {
    app = std::make_unique<gtk::Application>(quolla_test_page_assets(), quolla_program_icons(), bridge::page_commands(),
                                             data);
    app->state().manage(
        std::make_shared<app::AppCtx>(data, engine.handle(), app::LogFilterReload{}, std::vector<std::string>{}));
    window = *app->create_main_window();
    window->present();  // the page loads when the window is first shown
    EXPECT_TRUE(test::spin_until([&] { return js("return window.ready === true") == "true"; }));
    auto result = js(body);
    app.reset();
    return result;
  };
  test::TempDir other;
  EXPECT_EQ(on(other.path(),
               "const seen = localStorage.getItem('quolla.look');"
               "localStorage.setItem('quolla.look', 'theirs'); return seen"),
            "null");
  EXPECT_EQ(on(engine.data_dir(), "return localStorage.getItem('quolla.look')"), "\"mine\"");
  EXPECT_EQ(on(other.path(), "return localStorage.getItem('quolla.look')"), "\"theirs\"");
}

}  // namespace
}  // namespace quolla
