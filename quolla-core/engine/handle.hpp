#pragma once
// The shell's handle on a running engine: queue commands, or ask and wait for the answer.
#include <cstdint>

#include <asio/awaitable.hpp>

#include "quolla-core/engine/commands.hpp"
#include "quolla-core/result.hpp"

namespace quolla::engine {

// The requester's sign that the engine loop has ended.
inline constexpr const char* kEngineGone = "the engine has stopped";

class EngineHandle {
 public:
  EngineHandle(net::UnboundedSender<EngineCommand> commands, std::uint16_t port)
      : commands_(std::move(commands)), port_(port) {}

  // The TCP port the engine's listener actually bound.
  std::uint16_t port() const { return port_; }

  // Queues without waiting; dropped (with its reply channel) once the engine has stopped.
  void send_command(EngineCommand command) const { commands_.push(std::move(command)); }

  asio::awaitable<Result<AppState>> request_state() const;
  asio::awaitable<Result<config::Settings>> request_settings() const;
  // The settings as stored, also when saving them failed (then `saved` tells why).
  asio::awaitable<Result<StoredSettings>> request_set_settings(config::Settings settings) const;
  asio::awaitable<Result<EnginePaths>> request_paths() const;
  // Returns once the engine has acknowledged, or at once when it is gone.
  asio::awaitable<void> request_shutdown() const;

 private:
  net::UnboundedSender<EngineCommand> commands_;
  std::uint16_t port_;
};

}  // namespace quolla::engine
