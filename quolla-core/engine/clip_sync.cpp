#include "quolla-core/engine/clip_sync.hpp"

#include <algorithm>
#include <utility>

#include <asio/post.hpp>

#include "quolla-core/engine/clip_items.hpp"
#include "quolla-core/engine/confirmations.hpp"
#include "quolla-core/engine/copies.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::engine {
namespace {

// The kinds and total size of some items, for logs: never their content.
std::string describe(const std::vector<protocol::ClipItem>& items) {
  static constexpr std::string_view kKinds[] = {"text", "HTML", "RTF", "image"};
  std::string kinds;
  std::uint64_t bytes = 0;
  for (const auto& item : items) {
    if (!kinds.empty()) kinds += ", ";
    kinds += kKinds[item.index()];
    bytes += std::visit(
        [](const auto& i) -> std::uint64_t {
          using I = std::decay_t<decltype(i)>;
          if constexpr (std::is_same_v<I, protocol::Text>) return i.text.size();
          else if constexpr (std::is_same_v<I, protocol::Html>) return i.html.size();
          else if constexpr (std::is_same_v<I, protocol::Rtf>) return i.rtf.size();
          else return i.png.size();
        },
        item);
  }
  return fmt::format("{}; {} bytes", kinds, bytes);
}

// Replaces the current content. The old one is let go on a blocking thread when it holds a
// picture: giving tens of megabytes back to the system takes milliseconds the engine should
// spend on its peers.
void replace_last(Engine& e, std::shared_ptr<clipboard::ClipSnapshot> snapshot) {
  auto old = std::exchange(e.clip.last, std::move(snapshot));
  if (old && old->image) asio::post(e.blocking, [old = std::move(old)] {});
}

void start_write(Engine& e, ClipSync::Write write) {
  auto& c = e.clip;
  c.writing = true;
  if (c.reading) c.read_met_writer = true;
  // The watcher's notice of this write comes back as a local change; an image's hash is only
  // known once the write has decoded it, and a file list may be read back spelled otherwise.
  if (write.snapshot->image || !write.snapshot->files.empty()) c.echo_until = e.clock->now() + kClipEchoWindow;
  run_clipboard_call(
      e,
      [snapshot = std::move(write.snapshot)](clipboard::ClipboardBackend& b) -> Result<std::optional<std::uint64_t>> {
        if (!snapshot->files.empty()) {
          auto written = b.write_clipboard_files(snapshot->files);
          if (!written) {
            log::warn(kClipLog, "couldn't put files on the clipboard: {}", written.error().message);
            return tl::unexpected(written.error());
          }
          return std::nullopt;
        }
        auto written = b.write_clipboard(*snapshot);
        if (!written) log::warn(kClipLog, "clipboard write failed: {}", written.error().message);
        return written;
      },
      [seq = write.seq](Result<std::optional<std::uint64_t>> result) {
        return EngineEvent(event::ClipboardApplied{seq, std::move(result)});
      });
}

// Starts the write waiting for the writer, unless newer content has replaced it meanwhile.
void next_write(Engine& e) {
  auto& c = e.clip;
  if (c.writing || !c.next_write) return;
  auto write = std::move(*c.next_write);
  c.next_write.reset();
  if (write.seq == c.seq) start_write(e, std::move(write));
}

// Received content or files become the current content, taken from the peer that sent them
// (which holds them), and go to the writer.
void take_received(Engine& e, const std::string& peer_id, std::uint64_t seq,
                   std::shared_ptr<clipboard::ClipSnapshot> snapshot) {
  auto& c = e.clip;
  c.last_fingerprint = clip_fingerprint(*snapshot);
  c.received_fingerprints[c.next_received++ % c.received_fingerprints.size()] = *c.last_fingerprint;
  c.seq = seq;
  c.peer_seq[peer_id] = seq;
  c.unconfirmed.erase(peer_id);
  replace_last(e, snapshot);
  let_go_copies(e, {});
  c.next_write = ClipSync::Write{seq, std::move(snapshot)};
  next_write(e);
}

}  // namespace

std::uint64_t take_clip_seq(Engine& e) { return ++e.clip.issued; }

bool clip_superseded(const Engine& e, std::uint64_t seq) { return seq < e.clip.seq; }

void on_clipboard_changed(Engine& e) {
  if (!e.settings.clipboard.enabled) return;
  e.clip.read_at = e.clock->now() + kClipDebounce;
}

void start_clip_read(Engine& e) {
  auto& c = e.clip;
  if (!c.read_at || e.clock->now() < *c.read_at || c.reading) return;
  c.read_at.reset();
  c.reading = true;
  c.read_met_writer = c.writing || c.next_write;
  run_clipboard_call(
      e,
      [want_image = e.settings.clipboard.images](clipboard::ClipboardBackend& b) {
        auto read = b.read_contents(want_image);
        // Nothing is sent: part of what was copied may be what could not be read.
        if (!read) log::info(kClipLog, "the clipboard couldn't be read: {}", read.error().message);
        return read.value_or(std::nullopt);
      },
      [](std::optional<clipboard::ClipSnapshot> snapshot) {
        return EngineEvent(event::ClipboardRead{std::move(snapshot)});
      });
}

std::optional<net::Clock::TimePoint> clip_read_due(const Engine& e) {
  if (e.clip.reading) return std::nullopt;
  return e.clip.read_at;
}

void on_clipboard_read(Engine& e, std::optional<clipboard::ClipSnapshot> snapshot) {
  auto& c = e.clip;
  c.reading = false;
  if (!snapshot) return;
  const std::uint64_t fingerprint = clip_fingerprint(*snapshot);
  if (fingerprint == c.last_fingerprint) return;
  const bool raced = c.read_met_writer || c.writing || c.next_write;
  if (raced && std::ranges::find(c.received_fingerprints, fingerprint) != c.received_fingerprints.end()) return;
  c.last_fingerprint = fingerprint;
  if (c.echo_until && e.clock->now() < *c.echo_until) return;
  c.seq = take_clip_seq(e);
  let_go_copies(e, snapshot->files);
  replace_last(e, std::make_shared<clipboard::ClipSnapshot>(std::move(*snapshot)));
  if (e.settings.clipboard.mode == config::ClipboardMode::instant) {
    for (const auto& [peer, session] : e.registry.peer_sessions) push_clip_on_switch(e, peer);
  }
  if (e.input.controlled) push_clip_files_on_switch(e, *e.input.controlled);
}

void on_clipboard_applied(Engine& e, event::ClipboardApplied applied) {
  auto& c = e.clip;
  c.writing = false;
  // Only the write of the current content tells what the clipboard now holds.
  if (applied.result && *applied.result && applied.seq == c.seq && c.last) {
    c.last->image_hash = **applied.result;
    c.last_fingerprint = clip_fingerprint(*c.last);
  }
  next_write(e);
}

void apply_remote_clip(Engine& e, const std::string& peer_id, std::vector<protocol::ClipItem> items) {
  if (!e.settings.clipboard.enabled) return;
  auto kept = filter_snapshot(e.settings.clipboard, snapshot_from_items(std::move(items)));
  if (!kept) return;
  take_received(e, peer_id, take_clip_seq(e),
                std::make_shared<clipboard::ClipSnapshot>(snapshot_from_items(std::move(*kept))));
}

void apply_remote_clip_files(Engine& e, const std::string& peer_id, const std::vector<std::filesystem::path>& paths,
                             std::uint64_t copy, std::uint64_t seq) {
  // Newer content was copied here or came from a peer while these arrived: nobody can paste them,
  // and their copy goes as its receive ends.
  if (clip_superseded(e, seq)) return;
  auto snapshot = std::make_shared<clipboard::ClipSnapshot>();
  snapshot->files = paths;
  e.clip.files_peer_seq[peer_id] = seq;
  take_received(e, peer_id, seq, std::move(snapshot));
  keep_copy(e, copy);
}

void push_clip_files_on_switch(Engine& e, const std::string& peer_id) {
  auto& c = e.clip;
  if (!e.settings.clipboard.enabled || !e.settings.clipboard.files || !c.last || c.last->files.empty()) return;
  if (auto sent = c.files_peer_seq.find(peer_id); sent != c.files_peer_seq.end() && sent->second == c.seq) return;
  c.files_peer_seq[peer_id] = c.seq;
  std::vector<std::string> paths;
  for (const auto& p : c.last->files) paths.push_back(sys::path_utf8(p));
  send_transfer(e, peer_id, paths, TransferKind::clipboard);
}

void push_clip_on_switch(Engine& e, const std::string& peer_id) {
  auto& c = e.clip;
  if (!e.settings.clipboard.enabled || !c.last) return;
  if (auto held = c.peer_seq.find(peer_id); held != c.peer_seq.end() && held->second == c.seq) return;
  std::optional<std::uint64_t> queued;  // the confirming Ping behind the content
  if (auto items = filter_snapshot(e.settings.clipboard, *c.last)) {
    protocol::WireMsg message = protocol::ClipContent{std::move(*items)};
    std::string what = describe(std::get<protocol::ClipContent>(message).items);
    const auto ping = confirming_ping();
    if (!protocol::encoded_size(message)) {
      // The peer would have to end the session over it; this content can never go.
      log::warn(kClipLog, "not sharing clipboard content ({}): over the {}-byte message limit", what,
                protocol::kMaxMessageSize);
    } else if (send_confirmed(e, peer_id, std::move(message), ping)) {
      queued = ping;
    } else {
      // Not marked as held: the next change or switch offers it again.
      log::info(kClipLog, "clipboard content ({}) not queued for {}: its connection is busy", what, peer_id);
      return;
    }
  }
  c.peer_seq[peer_id] = c.seq;
  // Content none of which may go is held as it is; queued content only once it has arrived.
  if (queued) c.unconfirmed[peer_id] = *queued;
  else c.unconfirmed.erase(peer_id);
}

void clip_session_ended(Engine& e, const std::string& peer_id) {
  auto& c = e.clip;
  if (c.unconfirmed.erase(peer_id) > 0) {
    c.peer_seq.erase(peer_id);
    c.owed.insert(peer_id);
  }
}

void clip_files_not_sent(Engine& e, const std::string& peer_id, std::uint64_t seq) {
  auto& sent = e.clip.files_peer_seq;
  if (auto files = sent.find(peer_id); files != sent.end() && files->second == seq) sent.erase(files);
}

void clip_peer_back(Engine& e, const std::string& peer_id) {
  if (e.clip.owed.erase(peer_id) > 0 && e.settings.clipboard.mode == config::ClipboardMode::instant)
    push_clip_on_switch(e, peer_id);
}

void clip_confirmed(Engine& e, const std::string& peer_id, std::uint64_t ping) {
  auto& c = e.clip;
  if (auto queued = c.unconfirmed.find(peer_id); queued != c.unconfirmed.end() && queued->second == ping)
    c.unconfirmed.erase(queued);
}

}  // namespace quolla::engine
