#pragma once
// The web view that shows the page, and its side of the bridge. The page sends
// {command, args} through window.webkit.messageHandlers.quolla.postMessage and gets a promise
// that resolves with the answer as JSON text or rejects with the error text; the shell calls
// window.__quollaEvent(name, payloadJson) with both passed as arguments, never pasted into
// script text. Only the page of the application's own origin, in this view, is heard; the view
// never leaves that origin.
#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/bridge/dispatcher.hpp"

namespace quolla::gtk {

inline constexpr const char* kMessageHandler = "quolla";
inline constexpr const char* kEventFunction = "__quollaEvent";
// Names of the window's own operations start with one of these; every other name is a command.
inline constexpr std::string_view kWindowOpPrefix = "window.";
inline constexpr std::string_view kDialogOpPrefix = "dialog.";

// Sets what the web view's processes find in the environment when they start, before anything
// else runs: the call changes this process's environment, which only the thread that starts
// first may do safely.
void set_drawing_environment();

// Whether a GPU the web process can draw with is there (as a render node); without one, GL is
// Mesa's software renderer.
bool has_render_node();

class PageView {
 public:
  struct Handlers {
    // A page command, to be answered exactly once (from any thread).
    std::function<void(bridge::CommandCall)> command;
    // A window or dialog operation; answered exactly once on the main thread.
    std::function<void(bridge::CommandCall)> window_op;
  };

  PageView(WebKitWebContext* context, Handlers handlers);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // Loads a page file of the application's origin ("index.html", with a query if need be).
  void load(std::string_view path);
  // What the view paints where the page has not painted (yet).
  void set_background(const GdkRGBA& color);
  // Delivers an event to the page; events arrive in the order they were emitted.
  void emit(std::string_view name, const std::string& payload);

 private:
  static void on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;
  Handlers handlers_;
};

}  // namespace quolla::gtk
