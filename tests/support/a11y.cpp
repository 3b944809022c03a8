#include "support/a11y.hpp"

#include <thread>
#include <utility>

namespace quolla::test::a11y {
namespace {

// Runs a call that reports through a GError; a failure (the node went away, the program did not
// answer in time) reads as no answer.
template <typename Call> auto ask(Call call) -> std::optional<decltype(call(std::declval<GError**>()))> {
  GError* error = nullptr;
  auto answer = call(&error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return answer;
}

std::string take_text(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Connects to the bus once.
AtspiAccessible* desktop() {
  static AtspiAccessible* root = [] {
    atspi_init();
    // Web pages under sanitizers are slow to answer; the default limit is under a second.
    atspi_set_timeout(10000, 30000);
    return atspi_get_desktop(0);
  }();
  return root;
}

}  // namespace

NameTest named(std::string name) {
  return [name = std::move(name)](const std::string& n) { return n == name; };
}

NameTest name_starting(std::string start) {
  return [start = std::move(start)](const std::string& n) { return n.rfind(start, 0) == 0; };
}

NameTest any_name() {
  return [](const std::string&) { return true; };
}

Node::Node(AtspiAccessible* owned) : accessible_(owned) {}
Node::Node(const Node& other) : accessible_(static_cast<AtspiAccessible*>(g_object_ref(other.accessible_))) {}
Node& Node::operator=(Node other) {
  std::swap(accessible_, other.accessible_);
  return *this;
}
Node::~Node() { g_object_unref(accessible_); }

AtspiRole Node::role() const {
  return ask([&](GError** e) { return atspi_accessible_get_role(accessible_, e); }).value_or(ATSPI_ROLE_INVALID);
}

std::string Node::name() const {
  return take_text(ask([&](GError** e) { return atspi_accessible_get_name(accessible_, e); }).value_or(nullptr));
}

std::string Node::description() const {
  return take_text(ask([&](GError** e) { return atspi_accessible_get_description(accessible_, e); }).value_or(nullptr));
}

std::string Node::text() const {
  AtspiText* text = atspi_accessible_get_text_iface(accessible_);
  if (!text) return "";
  std::string out = take_text(ask([&](GError** e) { return atspi_text_get_text(text, 0, -1, e); }).value_or(nullptr));
  g_object_unref(text);
  return out;
}

bool Node::has_state(AtspiStateType state) const {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible_);
  const bool on = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return on;
}

bool Node::enabled() const { return has_state(ATSPI_STATE_ENABLED); }
bool Node::focused() const { return has_state(ATSPI_STATE_FOCUSED); }

bool Node::press() const {
  AtspiAction* action = atspi_accessible_get_action_iface(accessible_);
  if (!action) return false;
  const bool done = ask([&](GError** e) { return atspi_action_do_action(action, 0, e); }).value_or(false);
  g_object_unref(action);
  return done;
}

std::optional<Node> Node::find(AtspiRole wanted, const NameTest& name_passes) const {
  if (role() == wanted && name_passes(name())) return *this;
  const int children = ask([&](GError** e) { return atspi_accessible_get_child_count(accessible_, e); }).value_or(0);
  for (int i = 0; i < children; ++i) {
    AtspiAccessible* child = ask([&](GError** e) {
                               return atspi_accessible_get_child_at_index(accessible_, i, e);
                             }).value_or(nullptr);
    if (!child) continue;
    if (auto found = Node(child).find(wanted, name_passes)) return found;
  }
  return std::nullopt;
}

std::optional<Node> application(pid_t pid) {
  AtspiAccessible* d = desktop();
  const int apps = ask([&](GError** e) { return atspi_accessible_get_child_count(d, e); }).value_or(0);
  for (int i = 0; i < apps; ++i) {
    AtspiAccessible* app = ask([&](GError** e) {
                             return atspi_accessible_get_child_at_index(d, i, e);
                           }).value_or(nullptr);
    if (!app) continue;
    Node node(app);
    if (ask([&](GError** e) { return atspi_accessible_get_process_id(app, e); }) != static_cast<guint>(pid)) continue;
    // What the library kept from earlier questions is dropped, so the tree is read as it is now.
    // (Keeping nothing at all would make the library ask the program while it handles the
    // program's own notices, which deadlocks it.)
    atspi_accessible_clear_cache(app);
    return node;
  }
  return std::nullopt;
}

bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace quolla::test::a11y
