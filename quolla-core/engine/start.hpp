#pragma once
// Turning the stored state into a running engine.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/ip/address_v4.hpp>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/engine/handle.hpp"
#include "quolla-core/engine/ui_event.hpp"
#include "quolla-core/platform/platform.hpp"

namespace quolla::engine {

struct StartOptions {
  std::filesystem::path data_dir;
  // Where files copied on other computers are received; the user's clipboard folder when none.
  std::optional<std::filesystem::path> clipboard_folder;
  std::string version;
  std::shared_ptr<platform::Platform> platform;
  std::shared_ptr<clipboard::ClipboardBackend> clipboard;
  // Replaces network.port as the first listener port; 0 lets the system pick one.
  std::optional<std::uint16_t> port_override;
  bool allow_discovery = true;
  // Where the engine's tasks run, and the threads for blocking calls.
  asio::any_io_executor executor;
  asio::any_io_executor blocking;
  std::shared_ptr<net::Clock> clock = net::steady_clock();
  // Where sessions are accepted and beacons received; tests keep both on loopback.
  asio::ip::address_v4 listen_address = asio::ip::address_v4::any();
  // Where announcements go besides the typed addresses; tests keep this empty.
  std::function<std::vector<asio::ip::address_v4>()> broadcast_targets;
};

// Loads the documents, binds the listener, starts the accept loop, discovery, the clipboard
// watcher, the input hooks and the engine loop. Fails only when the data directory cannot be
// made, the identity cannot be loaded, no port near the configured one is free, or the
// listener's address cannot be read.
// The engine's notices go to ui_events; the shell keeps the receiving end.
Result<EngineHandle> engine_start(StartOptions options, net::UnboundedSender<UiEvent> ui_events);

}  // namespace quolla::engine
