#include "engine/copying_peer.hpp"

#include <gtest/gtest.h>

#include "support/engine_row.hpp"
#include "support/images.hpp"

namespace quolla::test {

namespace fs = std::filesystem;
using protocol::WireMsg;

namespace {

bool engine_has_file(EngineFixture& engine, const std::string& name) {
  return engine
      .poll_state([&](const engine::AppState& s) {
        return std::any_of(s.transfers.begin(), s.transfers.end(), [&](const engine::TransferView& t) {
          return t.purpose == "clipboard" && t.state == engine::TransferState::done && !t.files.empty() &&
                 t.files[0].name == name;
        });
      })
      .has_value();
}

}  // namespace

CopyingPeer::CopyingPeer(std::shared_ptr<clipboard::ClipboardBackend> clipboard)
    : held(std::make_shared<HeldClipboard>(clipboard)), clipboard_(std::move(clipboard)) {
  peer_.emplace();
  engine.allow_discovery = false;
  // The peer the test plays answers no heartbeat: its session must outlive the silence while the
  // engine works through a large copy on a loaded machine.
  engine.settings.network.heartbeat_timeout_secs = 60;
  engine.clipboard_backend = held;
  engine.platform->set_screens({screen(1920, 1080)});
  engine.trust(peer_->public_key(), "Gamma", std::nullopt);
}

void CopyingPeer::start() {
  ASSERT_TRUE(engine.start());
  // The engine's read at start, so that a test counts from after it.
  ASSERT_TRUE(eventually([&] { return held->reads_since_write() > 0; }));
  greet();
}

void CopyingPeer::greet() {
  ASSERT_TRUE(peer_->connect(engine.handle().port()));
  peer_->send(hello_from(*peer_, "Gamma"));
  round_trip();
}

void CopyingPeer::reconnect() {
  auto identity = peer_->identity();
  peer_.reset();
  ASSERT_TRUE(engine.poll_state([](const engine::AppState& s) { return !other_connected(s); }));
  peer_.emplace(identity);
  greet();
}

void CopyingPeer::round_trip() {
  const auto marker = next_id_++;
  peer_->send(protocol::Ping{marker});
  ASSERT_TRUE(peer_->next([&](const WireMsg& m) {
    auto* p = std::get_if<protocol::Pong>(&m);
    return p && p->time_ms == marker;
  }));
}

void CopyingPeer::settle_bulk() {
  const auto id = next_id_++;
  peer_->send(protocol::Offer{id, protocol::TransferKind::files, {{"marker", 1, 0, false}}, 2});
  // What came before may be offers of many names, which a loaded machine takes seconds to judge.
  ASSERT_TRUE(peer_->next(
      [&](const WireMsg& m) {
        auto* c = std::get_if<protocol::Cancel>(&m);
        return c && c->id == id;
      },
      std::chrono::seconds(60)));
}

void CopyingPeer::settle_events() {
  drain(engine.blocking(), 2);
  const auto id = next_id_++;
  peer_->send(protocol::Offer{id, protocol::TransferKind::files, {{"../marker", 1, 0, false}}, 1});
  ASSERT_TRUE(peer_->next([&](const WireMsg& m) {
    auto* c = std::get_if<protocol::Cancel>(&m);
    return c && c->id == id;
  }));
}

void CopyingPeer::copy_content(protocol::ClipItem item) { peer_->send(protocol::ClipContent{{std::move(item)}}); }

void CopyingPeer::copy_file(const std::string& name, const std::string& content) {
  const auto id = next_id_++;
  peer_->send(
      protocol::Offer{id, protocol::TransferKind::clipboard, {{name, content.size(), 0, false}}, content.size()});
  auto answer = peer_->next([&](const WireMsg& m) {
    auto* a = std::get_if<protocol::Answer>(&m);
    return a && a->id == id;
  });
  ASSERT_TRUE(answer && std::get<protocol::Answer>(*answer).accept);
  peer_->send(protocol::Chunk{id, 0, protocol::Bytes(content.begin(), content.end())});
  peer_->send(protocol::FilesDone{id});
  ASSERT_TRUE(engine_has_file(engine, name));
}

clipboard::ClipSnapshot CopyingPeer::contents() {
  return clipboard_->read_contents(true).value_or(std::nullopt).value_or(clipboard::ClipSnapshot{});
}

void check_newer_copy_wins(std::shared_ptr<clipboard::ClipboardBackend> clipboard) {
  CopyingPeer w(std::move(clipboard));
  // A held write must not outlive the test, or the engine's shutdown would wait for it forever.
  struct Release {
    HeldClipboard& held;
    ~Release() { held.release(); }
  } release{*w.held};
  w.start();

  const auto picture = png(64, 48, 3);
  std::size_t files = 0;
  // A copy the peer makes; each file has a name and content of its own.
  enum class Copy { picture, text, file };
  auto copy = [&](Copy kind) {
    switch (kind) {
      case Copy::picture: return w.copy_content(protocol::Image{picture});
      case Copy::text: return w.copy_content(protocol::Text{"newer words"});
      case Copy::file:
        ++files;
        return w.copy_file("copy" + std::to_string(files) + ".txt", "copy " + std::to_string(files));
    }
  };
  struct Case {
    const char* name;
    Copy first, second;
  };
  fs::path last_folder;
  for (const Case c :
       {Case{"a picture, then files", Copy::picture, Copy::file}, Case{"files, then text", Copy::file, Copy::text},
        Case{"files, then files", Copy::file, Copy::file}}) {
    SCOPED_TRACE(c.name);
    const auto writes = w.held->writes();
    w.held->hold_next_write();
    copy(c.first);
    ASSERT_TRUE(w.held->wait_held());
    copy(c.second);
    if (c.second != Copy::file) w.settle_bulk();
    // Any write the engine started meanwhile has reached the clipboard (one blocking thread is held).
    drain(w.engine.blocking(), 1);
    w.held->release();

    auto holds_second = [&](const clipboard::ClipSnapshot& s) {
      if (c.second == Copy::text) return s.text == "newer words" && s.files.empty();
      const auto name = "copy" + std::to_string(files) + ".txt";
      return s.files.size() == 1 && s.files[0].filename() == name &&
             read_text(s.files[0]) == "copy " + std::to_string(files);
    };
    ASSERT_TRUE(eventually([&] { return w.held->writes() >= writes + 2 && holds_second(w.contents()); }))
        << "the older copy is on the clipboard";
    // The engine reads its own last write back and takes it for what it is: the files stay.
    ASSERT_TRUE(eventually([&] { return w.held->reads_since_write() > 0; }));
    (void)w.engine.run(w.engine.handle().request_state());
    drain(w.engine.blocking(), 2);
    const auto now = w.contents();
    EXPECT_TRUE(holds_second(now)) << "the newer copy's files were removed";
    if (!now.files.empty()) last_folder = now.files[0].parent_path();
  }
  w.engine.shutdown();
  if (!last_folder.empty()) fs::remove_all(last_folder);
}

}  // namespace quolla::test
