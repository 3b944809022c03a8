#pragma once
// Owns the CLIPBOARD selection for this program on a thread of its own ("quolla-clipboard") with
// its own X connection: it answers other programs' requests for the data it holds (large data in
// incremental pieces), and reports every change of the selection's owner through XFixes.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quolla-core/result.hpp"

namespace quolla::x11 {

// Target name to its bytes; shared so that a transfer under way keeps its data after a newer
// write.
using Targets = std::map<std::string, std::shared_ptr<const std::string>>;

// Data above this size goes in incremental pieces of this size.
inline constexpr std::size_t kIncrChunk = 256 * 1024;

class SelectionOwner {
 public:
  // Opens the connection and starts the thread; fails when the display cannot be opened or has
  // no XFixes.
  static Result<std::unique_ptr<SelectionOwner>> start(const std::string& display_name);
  ~SelectionOwner();

  // Makes this program the owner with these targets; waits (bounded) for the owner thread.
  Result<> own(Targets targets);
  // Called on the owner thread after every change of the selection's owner, ours included.
  void watch(std::function<void()> on_change);

 private:
  struct State;
  explicit SelectionOwner(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace quolla::x11
