#pragma once
// Another program's windows as assistive technology sees them, over the accessibility bus
// (AT-SPI): its controls found by role and accessible name, pressed, and their names, texts,
// states and descriptions read. Each look-up of a program reads its tree afresh, so what is found
// is what the program shows at that moment.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <atspi/atspi.h>

namespace quolla::test::a11y {

// Whether an accessible name is the one looked for.
using NameTest = std::function<bool(const std::string&)>;
NameTest named(std::string name);           // exactly this name
NameTest name_starting(std::string start);  // a name that begins with this text
NameTest any_name();

class Node {
 public:
  explicit Node(AtspiAccessible* owned);  // takes over the reference
  Node(const Node& other);
  Node& operator=(Node other);
  ~Node();

  AtspiRole role() const;
  std::string name() const;
  std::string description() const;
  // The text a field holds.
  std::string text() const;
  bool enabled() const;
  bool focused() const;
  // Runs the node's first action (a button's "press"); false when it has none or it failed.
  bool press() const;
  // The first node at or below this one, depth first, with this role and a name that passes.
  std::optional<Node> find(AtspiRole role, const NameTest& name) const;

 private:
  bool has_state(AtspiStateType state) const;
  AtspiAccessible* accessible_;
};

// The program of the process with this id, once it is on the accessibility bus.
std::optional<Node> application(pid_t pid);

// Asks until the answer is yes or the time is up, resting between questions (each one walks a
// program's tree over the bus); the last answer.
bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout);

}  // namespace quolla::test::a11y
