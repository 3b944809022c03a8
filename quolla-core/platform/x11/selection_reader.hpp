#pragma once
// Asks the owner of the CLIPBOARD selection for its data, one target at a time, over a connection
// of its own. Every wait is bounded: an owner that never answers, or stops in the middle of an
// incremental (INCR) transfer, costs a time-out, never a hung thread.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/platform/x11/x11_connection.hpp"
#include "quolla-core/result.hpp"

namespace quolla::x11 {

// How long the owner may take to answer a request, and to put the next piece of an incremental
// transfer.
inline constexpr auto kAnswerTimeout = std::chrono::milliseconds(1000);

class SelectionReader {
 public:
  // The whole read (every target) ends by the deadline; no target may exceed max_bytes.
  SelectionReader(Connection connection, Deadline deadline, std::size_t max_bytes);
  ~SelectionReader();

  bool has_owner() const;
  // The target names the owner offers; none when it did not answer.
  std::optional<std::vector<std::string>> targets();
  // The owner's data for one target; an error saying why when it refused, did not answer, sent too
  // much or stopped in the middle of an incremental transfer.
  Result<std::string> convert(const std::string& target);

 private:
  // Asks for `target` and waits for the answer; the property that holds it, None when refused, or
  // nothing when the owner did not answer.
  std::optional<Atom> request(Atom target);
  Result<std::string> take_incremental(const std::string& target);
  Deadline next_wait() const;

  Connection c_;
  Window window_;
  Atom clipboard_, property_, incr_;
  Deadline deadline_;
  std::size_t max_bytes_;
};

}  // namespace quolla::x11
