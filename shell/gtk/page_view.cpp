#include "shell/gtk/page_view.hpp"

#include <filesystem>
#include <memory>

#include "quolla-core/json/node.hpp"
#include "quolla-core/log.hpp"
#include "shell/app/logging.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/opener.hpp"
#include "shell/gtk/scheme.hpp"

namespace quolla::gtk {
namespace {

// The reply end of one page call, kept alive until it is answered on the main thread.
std::function<void(bridge::Answer)> reply_once(JSCValue* value, WebKitScriptMessageReply* reply) {
  struct Pending {
    Pending(JSCContext* c, WebKitScriptMessageReply* r)
        : context(JSC_CONTEXT(g_object_ref(c))), reply(webkit_script_message_reply_ref(r)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    JSCContext* context;
    WebKitScriptMessageReply* reply;
    ~Pending() {
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    }
  };
  auto pending = std::make_shared<Pending>(jsc_value_get_context(value), reply);
  return [pending](bridge::Answer answer) {
    on_main_thread([pending, answer = std::move(answer)] {
      if (!answer.ok) {
        webkit_script_message_reply_return_error_message(pending->reply, answer.body.c_str());
        return;
      }
      JSCValue* result = jsc_value_new_string(pending->context, answer.body.c_str());
      webkit_script_message_reply_return_value(pending->reply, result);
      g_object_unref(result);
    });
  };
}

// A link the page opens in a new window goes to the desktop's handler when it is a web, mail or
// telephone link clicked by the user; nothing else leaves the page.
void open_outside(WebKitNavigationAction* action) {
  if (!webkit_navigation_action_is_user_gesture(action)) return;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri ? uri : "";
  if (u.starts_with("https://") || u.starts_with("http://") || u.starts_with("mailto:") || u.starts_with("tel:"))
    (void)open_uri(std::string(u));
}

// WebKit composites only the part of the window that changed: otherwise each frame, one for each
// pointer sample, composites the whole window again, which takes a processor where the
// compositing is done in software.
void composite_changes_only(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "UseDamagingInformationForCompositing")
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

void set_drawing_environment() {
  // Values the user set are kept.
  // Where the window is drawn in software (Mesa's llvmpipe: a virtual machine, a desktop without
  // GPU acceleration), each frame the live pointer makes is a small part of the window, and
  // llvmpipe's threads, one per core, cost more in waking up for it than they save: drawing on
  // the web view's own drawing threads takes a third less of a core at 30 frames a second, and
  // more than a third on the arrangement. Other drivers ignore the variable.
  g_setenv("LP_NUM_THREADS", "0", FALSE);
  // Without a GPU, WebKit's painting "on the GPU" is llvmpipe rasterizing for it: painting on the
  // processor directly costs a sixth less of a core on the devices page and a quarter less on the
  // arrangement. With a GPU, painting stays on it.
  if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

PageView::PageView(WebKitWebContext* context, Handlers handlers) : handlers_(std::move(handlers)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quolla", G_CALLBACK(on_message), this);
  WebKitSettings* settings = webkit_settings_new_with_settings("enable-developer-extras", FALSE,
                                                               "javascript-can-open-windows-automatically", FALSE,
                                                               "allow-file-access-from-file-urls", FALSE,
                                                               "allow-universal-access-from-file-urls", FALSE,
                                                               "enable-back-forward-navigation-gestures", FALSE,
                                                               nullptr);
  composite_changes_only(settings);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // The page asks for no permission; none is granted.
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK((+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   })),
                   nullptr);
}

PageView::~PageView() {
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void PageView::load(std::string_view path) {
  std::string uri = std::string(kOrigin) + "/" + std::string(path);
  webkit_web_view_load_uri(view_, uri.c_str());
}

void PageView::set_background(const GdkRGBA& color) { webkit_web_view_set_background_color(view_, &color); }

void PageView::emit(std::string_view name, const std::string& payload) {
  static const std::string body = std::string("const f = window.") + kEventFunction +
                                  "; if (typeof f === 'function') f(name, payload);";
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  std::string n(name);
  g_variant_dict_insert(&args, "name", "s", n.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload.c_str());
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()),
                                                 g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void PageView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<PageView*>(self)->handle_message(value, reply);
}

void PageView::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = reply_once(value, reply);
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !is_page_address(uri)) {
    log::warn(app::kAppTarget, "refused a page call from outside the application's page");
    answer(bridge::Answer::error("refused: the call does not come from Quolla's page"));
    return;
  }
  char* text = jsc_value_to_json(value, 0);
  auto parsed = json::parse(text ? text : "null");
  g_free(text);
  const json::Node* cmd = nullptr;
  json::Node args;
  args.kind = json::Kind::object;
  if (parsed && parsed->kind == json::Kind::object)
    for (auto& m : parsed->members) {
      if (m.key == "command" && m.value.kind == json::Kind::string) cmd = &m.value;
      if (m.key == "args") args = m.value;
    }
  if (!cmd) {
    answer(bridge::Answer::error("a page call needs a command name"));
    return;
  }
  bridge::CommandCall call{cmd->text, std::move(args), std::move(answer)};
  std::string_view name = call.name;
  if (name.starts_with(kWindowOpPrefix) || name.starts_with(kDialogOpPrefix)) handlers_.window_op(std::move(call));
  else handlers_.command(std::move(call));
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: show what loaded
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_page_address(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) open_outside(action);
  log::debug(app::kAppTarget, "kept the page from leaving its origin");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace quolla::gtk
