#pragma once
// An engine and a computer the test plays, which copies to it over a real session: content as
// ClipContent, files as a clipboard transfer. The engine's clipboard writes can be held, as a
// large picture's write is held up while it decodes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/raw_peer.hpp"
#include "support/engine_fixture.hpp"
#include "support/held_clipboard.hpp"
#include "support/pool_hold.hpp"

namespace quolla::test {

class CopyingPeer {
 public:
  explicit CopyingPeer(std::shared_ptr<clipboard::ClipboardBackend> clipboard);

  EngineFixture engine;
  std::shared_ptr<HeldClipboard> held;
  RawPeer& peer() { return *peer_; }

  // Starts the engine, then connects and greets it.
  void start();
  // The peer's session ends; once the engine has seen it go, the peer connects and greets again.
  void reconnect();
  // Waits until the engine has handled every ordinary message the peer sent before: a Ping is
  // answered in order.
  void round_trip();
  // Waits until the engine has handled every bulk message (content, offers) the peer sent before:
  // an offer it must refuse at once is answered in order with them.
  void settle_bulk();
  // Waits until the engine has handled every report of its blocking work so far (a clipboard
  // read among them): the report of an offer's names read after them is answered in order.
  void settle_events();
  void copy_content(protocol::ClipItem item);
  // A clipboard offer of one file with this name and content, sent once the engine accepts it;
  // returns once the engine has received it whole.
  void copy_file(const std::string& name, const std::string& content);
  // What the engine's clipboard holds, read past the holding (so the engine counts no read).
  clipboard::ClipSnapshot contents();

 private:
  void greet();

  std::shared_ptr<clipboard::ClipboardBackend> clipboard_;
  std::optional<RawPeer> peer_;
  std::uint64_t next_id_ = 100;
};

// With the engine's first write held, the peer copies twice; once it goes on, the newer copy is on
// the clipboard, with its files, and stays there: a picture then files, files then text, files
// then files.
void check_newer_copy_wins(std::shared_ptr<clipboard::ClipboardBackend> clipboard);

}  // namespace quolla::test
