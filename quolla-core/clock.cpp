/*
 * Supplies the real Clock: steady_clock for intervals and the config helper for wall-clock
 * milliseconds, one instance shared by every caller.
 */
#include "quolla-core/clock.hpp"

#include "quolla-core/config/data_dir.hpp"

namespace quolla {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::uint64_t now_ms() const override { return config::now_ms(); }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace quolla
