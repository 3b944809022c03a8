#pragma once
// Clipboard sync: a local change is debounced, read on a blocking thread and, when it is new,
// sent to every connected peer (instant) or to the next peer the pointer goes to (on switch).
// Content and files from a peer are filtered by the local settings and written by the one
// clipboard writer, in the order they were copied, so that the watcher's echo of that write is
// not sent back and an older copy never lands over a newer one. All on the engine task.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/post.hpp>

#include "quolla-core/engine/engine.hpp"
#include "quolla-core/log.hpp"

namespace quolla::engine {

inline constexpr std::string_view kClipLog = "quolla_core::engine::clip";
// One copy often raises several change notices; they collapse into one read this long after the
// last.
inline constexpr auto kClipDebounce = std::chrono::milliseconds(150);
inline constexpr auto kClipEchoWindow = std::chrono::milliseconds(200);

// Runs a clipboard call on a blocking thread and hands the engine its report; a call that throws
// is logged, and the report of an empty result still goes out so that the engine does not wait
// for it forever.
template <class Call, class Report> void run_clipboard_call(Engine& e, Call call, Report report) {
  asio::post(e.blocking, [backend = e.clipboard, events = e.out.engine_events, call = std::move(call),
                          report = std::move(report)]() mutable {
    decltype(call(*backend)) result{};
    try {
      result = call(*backend);
    } catch (const std::exception& ex) {
      log::error(kClipLog, "clipboard call failed: {}", ex.what());
    }
    (void)events.push(report(std::move(result)));
  });
}

// The watcher saw a change.
void on_clipboard_changed(Engine& e);
// From the tick: starts the debounced read once it is due and no read is running.
void start_clip_read(Engine& e);
// When start_clip_read has a read to start; none while no change waits or a read runs.
std::optional<net::Clock::TimePoint> clip_read_due(const Engine& e);
void on_clipboard_read(Engine& e, std::optional<clipboard::ClipSnapshot> snapshot);
void on_clipboard_applied(Engine& e, event::ClipboardApplied applied);
// A peer's ClipContent.
void apply_remote_clip(Engine& e, const std::string& peer_id, std::vector<protocol::ClipItem> items);
// Sends the current content to a peer that does not hold it yet; called when the pointer
// switches to that peer, and for every peer when new content is copied in instant mode.
void push_clip_on_switch(Engine& e, const std::string& peer_id);
// Copied files go as a clipboard transfer, once per copy: to the peer being controlled when they
// are copied, else when the pointer switches to a peer.
void push_clip_files_on_switch(Engine& e, const std::string& peer_id);
// A received clipboard transfer is done: its saved paths go on the clipboard as a file list,
// unless newer content took the clipboard since its offer arrived (seq, from take_clip_seq). Its
// copy (by the transfer's local id) is kept while the clipboard holds it (copies.hpp).
void apply_remote_clip_files(Engine& e, const std::string& peer_id, const std::vector<std::filesystem::path>& paths,
                             std::uint64_t copy, std::uint64_t seq);
// The sequence number of files a peer copied, taken as their offer arrives: the peer's copies
// reach the clipboard in the order it made them, whichever arrives whole first.
std::uint64_t take_clip_seq(Engine& e);
// Whether content newer than the copy with this sequence number is the current content.
bool clip_superseded(const Engine& e, std::uint64_t seq);

// A peer's session ended: content queued on it and not known to have arrived counts as not sent,
// so that the next switch (in instant mode its return) sends it again.
void clip_session_ended(Engine& e, const std::string& peer_id);
// Copied files with this sequence number were being sent to the peer when its session ended: they
// count as not sent, so that the next switch offers them again.
void clip_files_not_sent(Engine& e, const std::string& peer_id, std::uint64_t seq);
// The peer is back on a new session.
void clip_peer_back(Engine& e, const std::string& peer_id);
// The peer answered a confirming Ping (confirmations.hpp): when it is the one behind the content
// last queued for it, the peer has read that content.
void clip_confirmed(Engine& e, const std::string& peer_id, std::uint64_t ping);

}  // namespace quolla::engine
