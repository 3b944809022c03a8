#include "quolla-core/engine/transfers.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/confirmations.hpp"
#include "quolla-core/engine/copies.hpp"
#include "quolla-core/engine/handover.hpp"
#include "quolla-core/engine/notices.hpp"
#include "quolla-core/engine/peer_text.hpp"
#include "quolla-core/files/offer.hpp"
#include "quolla-core/files/receive_worker.hpp"
#include "quolla-core/files/safe_name.hpp"
#include "quolla-core/files/send_worker.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/overloaded.hpp"
#include "quolla-core/sys/dir_fd.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "quolla-core/sys/system.hpp"
#include "quolla-core/text.hpp"

namespace quolla::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
// Offers a peer may have waiting or running here at once: each holds its entries in memory and
// may show the window, so a peer offering without end must not pile them up.
constexpr std::size_t kMaxIncomingPerPeer = 16;
// What the entries of those offers may hold in memory together (files::offer_weight): at least
// two of the largest offers a sender makes.
constexpr std::uint64_t kMaxIncomingWeightPerPeer = 64 * kMiB;
// An offer whose entries hold this much (files::offer_weight) leaves the allocator holding as
// much free once it is let go; glibc keeps it for the process rather than give it back.
constexpr std::uint64_t kGiveBackAfter = 4 * kMiB;
// Cancels that named no transfer, remembered in case their Offer is still on its way.
constexpr std::size_t kMaxUnmatchedCancels = 64;
constexpr auto kRateSampleEvery = std::chrono::milliseconds(500);
// A peer that offers and cancels, or delivers empty transfers, in a loop must not flood the
// desktop: what its transfers announce reaches it at most this often, what came meanwhile told
// together at the end of the interval; the page lists every one.
constexpr auto kPeerNoticeInterval = std::chrono::seconds(3);

const char* const kConnectionLost = "The connection was lost.";
// A send whose data had all left, but whose Pong never came.
const char* const kUnconfirmed =
    "The connection was lost before the other computer confirmed it had everything. It may not have all of it.";

std::uint64_t now_ms(const Engine& e) { return e.clock->now_ms(); }

// A name a peer sent, as the page shows it: cleaned as it would be saved and cut to a safe length.
std::string shown_name(std::string_view offered) {
  auto clean = files::safe_relative_name(offered);
  std::string name = clean ? sys::path_utf8(*clean) : text::utf8_lossy(offered);
  return std::string(text::cut_chars(name, files::kMaxNameChars));
}

// A decimal id from the page: an optional "+" and digits that fit in 64 bits.
std::optional<std::uint64_t> parse_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

Transfer* by_local_id(Engine& e, std::uint64_t id) {
  auto it = e.transfers.list.find(id);
  return it == e.transfers.list.end() ? nullptr : &it->second;
}

// When the receive feed of this transfer must hand over what it holds; none when it holds nothing
// or the transfer has gone.
std::optional<net::Clock::TimePoint> feed_due(const Engine& e, std::uint64_t local_id) {
  auto it = e.transfers.list.find(local_id);
  if (it == e.transfers.list.end() || !it->second.receive_feed) return std::nullopt;
  return it->second.receive_feed->due();
}

// The transfer of this peer with this wire id and direction; an unfinished one before a finished
// one, so that a finished transfer whose id came round again cannot swallow a running one's data.
Transfer* find_transfer(Engine& e, const std::string& peer, std::uint64_t wire_id, TransferDirection direction) {
  Transfer* first = nullptr;
  for (auto& [id, t] : e.transfers.list) {
    if (t.peer_id != peer || t.wire_id != wire_id || t.direction() != direction) continue;
    if (!t.finished()) return &t;
    if (!first) first = &t;
  }
  return first;
}

Transfer& new_transfer(Engine& e, const std::string& peer_id, TransferDirection direction, TransferKind kind) {
  const std::uint64_t id = ++e.transfers.next_id;
  Transfer& t = e.transfers.list[id];
  t.peer_id = peer_id;
  t.kind = kind;
  t.local_id = id;
  t.wire_id = id;
  t.view.id = std::to_string(id);
  t.view.peer_id = peer_id;
  t.view.peer_name = peer_name(e, peer_id);
  t.view.direction = direction;
  t.view.purpose = kind == TransferKind::clipboard ? "clipboard" : "files";
  t.view.state = TransferState::pending;
  t.view.started_at = now_ms(e);
  return t;
}

// Ends a transfer once; a finished transfer keeps its state and error. Stops its worker.
bool finish_transfer(Engine& e, Transfer& t, TransferState state, std::optional<std::string> error = std::nullopt) {
  if (t.finished()) return false;
  t.view.state = state;
  t.view.error = std::move(error);
  t.view.finished_at = now_ms(e);
  t.view.bytes_per_sec = 0;
  t.view.current_file.reset();
  // An offer may list many entries; an ended transfer needs none of them.
  t.offer_files = {};
  t.sources = {};
  if (t.cancel) t.cancel->store(true);
  if (auto feed = std::exchange(t.receive_feed, std::nullopt)) feed->cancel();
  e.dirty = true;
  return true;
}

void send_cancel(Engine& e, const Transfer& t, std::string reason) {
  send_to_peer(e, t.peer_id, protocol::Cancel{t.wire_id, std::move(reason)});
}

// A transfer whose session ended under it fails, saying how far it got. Copied files it was
// sending count as not sent.
void fail_lost(Engine& e, Transfer& t) {
  const bool unconfirmed = t.confirmation && t.confirmation->all_queued;
  finish_transfer(e, t, TransferState::failed, unconfirmed ? kUnconfirmed : kConnectionLost);
  if (t.kind == TransferKind::clipboard && t.direction() == TransferDirection::send)
    clip_files_not_sent(e, t.peer_id, t.clip_seq);
}

void fail_transfers_where(Engine& e, const std::function<bool(const Transfer&)>& of) {
  for (auto& [id, t] : e.transfers.list)
    if (!t.finished() && of(t)) fail_lost(e, t);
}

// Runs the walk on a blocking thread; a walk that throws still reports, so the record ends.
void build_manifest_task(Engine& e, std::uint64_t id, std::vector<fs::path> paths) {
  asio::post(e.blocking, [events = e.out.engine_events, id, paths = std::move(paths)] {
    Result<files::FileManifest> built = tl::unexpected(Error{"background task failed"});
    try {
      built = files::build_manifest(paths);
    } catch (const std::exception& ex) {
      log::error(kTransfersLog, "listing files to send failed: {}", ex.what());
    }
    (void)events.push(event::Manifest{id, std::move(built)});
  });
}

// Waits for room in the session's bulk queue rather than dropping the offer; a session that has
// ended drops it.
asio::awaitable<void> send_offer_task(net::BoundedSender<protocol::WireMsg> bulk, protocol::WireMsg offer) {
  (void)co_await bulk.send(std::move(offer));
}

protocol::WireMsg offer_of(const Transfer& t) {
  return protocol::Offer{t.wire_id, t.kind, t.offer_files, t.view.total_bytes};
}

// Offers on the peer's current session, behind what its bulk queue holds.
void send_offer(Engine& e, const std::string& peer_id, protocol::WireMsg offer) {
  if (auto bulk = session_by_peer(e, peer_id))
    asio::co_spawn(e.executor, send_offer_task(std::move(*bulk), std::move(offer)), asio::detached);
}

// An accepted offer's Answer, once nothing can replace the session it goes on (handover.hpp).
void send_accept(Engine& e, Transfer& t) {
  t.answer_held = t.offer_again_by || !session_settled(e, t.peer_id);
  if (!t.answer_held) send_to_peer(e, t.peer_id, protocol::Answer{t.wire_id, true});
}

// Whether a peer's copy is newer than the clipboard's content and than every copy of the peer
// still arriving.
bool newest_copy(const Engine& e, const std::string& peer_id, std::uint64_t seq) {
  return !clip_superseded(e, seq) && std::none_of(e.transfers.list.begin(), e.transfers.list.end(), [&](const auto& p) {
    const Transfer& t = p.second;
    return t.peer_id == peer_id && t.kind == TransferKind::clipboard && t.direction() == TransferDirection::receive &&
           !t.finished() && t.clip_seq > seq;
  });
}

// Only the newest copy reaches the clipboard, so one still arriving from the same peer is
// replaced by a newer one: a peer has at most one copy arriving here at a time.
void replace_arriving_copy(Engine& e, const std::string& peer_id, std::uint64_t newer) {
  for (auto& [id, t] : e.transfers.list) {
    if (id == newer || t.peer_id != peer_id || t.kind != TransferKind::clipboard ||
        t.direction() != TransferDirection::receive || !finish_transfer(e, t, TransferState::cancelled))
      continue;
    send_cancel(e, t, protocol::kCancelledReason);
  }
}

// Accepts an incoming transfer: makes its folder, chooses its targets and starts the receive
// worker, then tells the peer.
void start_receive(Engine& e, std::uint64_t id) {
  Transfer* found = by_local_id(e, id);
  if (!found) return;
  Transfer& t = *found;
  const bool clipboard = t.kind == TransferKind::clipboard;
  fs::path folder = clipboard ? copy_path(e, id) : save_dir(e);
  const bool preserve = clipboard || e.settings.files.preserve_timestamps;
  const auto conflict = e.settings.files.conflict;

  // The receive writes through the folder's handle opened here.
  std::shared_ptr<const sys::DirFd> root;
  const auto on_disk = files::disk_bytes(t.offer_files);
  auto prepared = [&]() -> Result<files::TargetList> {
    if (clipboard) {
      auto made = make_copy(e, id, on_disk);
      if (!made) return tl::unexpected(made.error());
      root = std::move(*made);
    } else {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) return tl::unexpected(Error{ec.message()});
      auto dir = sys::open_folder(folder);
      if (!dir) return tl::unexpected(dir.error());
      root = std::make_shared<const sys::DirFd>(std::move(*dir));
    }
    // Refused before a byte is written, rather than after filling the disk.
    if (auto space = sys::free_space(*root); space && on_disk > *space)
      return tl::unexpected(Error{fmt::format("{} needed, {} free", size_text(on_disk), size_text(*space))});
    return files::target_paths(t.offer_files, folder, conflict);
  }();
  if (!prepared) {
    auto message = fmt::format("Couldn't save to {}: {}", sys::path_utf8(folder), prepared.error().message);
    end_arriving_copy(e, id);
    finish_transfer(e, t, TransferState::failed, message);
    send_cancel(e, t, std::move(message));
    return;
  }

  auto [tx, rx] = net::make_unbounded<files::ReceiveItem>();
  t.receive_feed.emplace(std::move(tx));
  t.view.state = TransferState::active;
  t.view.save_path = sys::path_utf8(folder);
  files::ReceivePlan plan{
      std::move(t.offer_files), std::move(*prepared), id, preserve, folder, std::move(root), conflict};
  asio::co_spawn(e.blocking,
                 files::receive_worker(
                     files::ReceiveJob{std::move(plan), std::move(rx), e.out.transfer_events, e.clock}),
                 asio::detached);
  send_accept(e, t);
  e.dirty = true;
}

struct Incoming {
  std::size_t count = 0;
  std::uint64_t weight = 0;
};

// The peer's transfers that are waiting or running here or being read, and what their entries
// hold.
Incoming incoming_unfinished(const Engine& e, const std::string& peer) {
  Incoming out;
  for (const auto& [id, t] : e.transfers.list) {
    if (t.peer_id != peer || t.direction() != TransferDirection::receive || t.finished()) continue;
    ++out.count;
    out.weight += t.offer_weight;
  }
  for (const auto& r : e.transfers.reading) {
    if (r.peer_id != peer) continue;
    ++out.count;
    out.weight += r.weight;
  }
  return out;
}

bool take_unmatched_cancel(Engine& e, const std::string& peer, std::uint64_t wire_id) {
  auto& list = e.transfers.unmatched_cancels;
  auto it = std::find(list.begin(), list.end(), std::pair(peer, wire_id));
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

void speed_sample(Engine& e, Transfer& t, std::uint64_t bytes) {
  const auto now = e.clock->now();
  if (!t.rate_sample) {
    t.rate_sample = {now, bytes};
    return;
  }
  const auto elapsed = now - t.rate_sample->first;
  if (elapsed < kRateSampleEvery) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = static_cast<double>(bytes > t.rate_sample->second ? bytes - t.rate_sample->second : 0) / seconds;
  auto& shown = t.view.bytes_per_sec;
  shown = shown == 0 ? rate : 0.4 * rate + 0.6 * shown;
  t.rate_sample = {now, bytes};
}

std::string items_text(std::uint64_t n) { return fmt::format("{} item(s)", n); }

bool awaiting(Engine& e, std::uint64_t id) {
  const Transfer* t = by_local_id(e, id);
  return t && t->view.state == TransferState::awaiting;
}

bool notice_due(const PeerNotices& n, net::Clock::TimePoint now) {
  return !n.last || now - *n.last >= kPeerNoticeInterval;
}

bool holds_notices(const PeerNotices& n) { return !n.offers.empty() || n.received > 0; }

// Tells the desktop what a peer's transfers hold for it: the offers still waiting for an answer
// and the deliveries that finished, each kind once however many came.
void tell_peer_notices(Engine& e, const std::string& peer_id, PeerNotices& n) {
  const auto name = peer_name(e, peer_id);
  std::erase_if(n.offers, [&](std::uint64_t id) { return !awaiting(e, id); });
  bool told = false;
  if (!n.offers.empty()) {
    std::uint64_t items = 0, bytes = 0;
    for (auto id : n.offers) {
      items += by_local_id(e, id)->view.file_count;
      bytes += by_local_id(e, id)->view.total_bytes;
    }
    show_window(e);
    post_notification(e,
                      n.offers.size() == 1 ? name + " wants to send you files"
                                           : fmt::format("{} offers from {} are waiting", n.offers.size(), name),
                      fmt::format("{} \u00b7 {}", items_text(items), size_text(bytes)));
    told = true;
  }
  if (n.received > 0) {
    auto body = fmt::format("{} saved to {}", items_text(n.received_items), sys::path_utf8(save_dir(e)));
    post_notification(e, "Files from " + name, body);
    post_toast(e, "success", "Received from " + name, std::move(body));
    if (e.settings.files.reveal_when_done && n.reveal) (void)e.out.ui_events.push(ui::Reveal{n.reveal->string()});
    told = true;
  }
  if (told) n.last = e.clock->now();
  n.offers.clear();
  n.received = 0;
  n.received_items = 0;
  n.reveal.reset();
}

// What a peer's transfers tell the desktop is held while its last notice is recent, and told
// together by the tick once the interval has passed.
void hold_or_tell(Engine& e, const std::string& peer_id, const std::function<void(PeerNotices&)>& hold) {
  auto& n = e.transfers.peer_notices[peer_id];
  hold(n);
  if (notice_due(n, e.clock->now())) tell_peer_notices(e, peer_id, n);
}

void announce_done(Engine& e, const Transfer& t, const std::vector<fs::path>& saved) {
  const auto& name = t.view.peer_name;
  if (t.direction() == TransferDirection::send) {
    if (t.kind == TransferKind::files)
      post_toast(e, "success", "Sent to " + name, items_text(t.view.file_count) + " delivered.");
    return;
  }
  if (t.kind == TransferKind::clipboard) return apply_remote_clip_files(e, t.peer_id, saved, t.local_id, t.clip_seq);
  hold_or_tell(e, t.peer_id, [&](PeerNotices& n) {
    ++n.received;
    n.received_items += t.view.file_count;
    if (!saved.empty()) n.reveal = saved.front();
  });
}

void await_confirmation(Engine& e, Transfer& t) {
  t.confirmation->all_queued = true;
  t.view.current_file.reset();
  e.dirty = true;
}

// The peer accepted: the send worker starts on its current session.
void start_send(Engine& e, Transfer& t) {
  auto* sending = current_session(e, t.peer_id);
  if (!sending) return;
  t.cancel = std::make_shared<std::atomic<bool>>(false);
  t.confirmation = Transfer::Confirmation{sending->handle.session_id, confirming_ping()};
  t.view.state = TransferState::active;
  files::SendJob job{std::exchange(t.offer_files, {}),
                     std::exchange(t.sources, {}),
                     sending->handle.bulk,
                     t.cancel,
                     e.out.transfer_events,
                     t.wire_id,
                     e.settings.files.bandwidth_limit_mbps,
                     e.clock,
                     t.confirmation->ping};
  asio::co_spawn(e.blocking, files::send_worker(std::move(job)), asio::detached);
  e.dirty = true;
}

}  // namespace

fs::path save_dir(const Engine& e) {
  auto typed = text::trim(e.settings.files.save_dir);
  return typed.empty() ? config::default_save_dir() : sys::utf8_path(typed);
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

void send_transfer(Engine& e, const std::string& peer_id, const std::vector<std::string>& paths, TransferKind kind) {
  if (paths.empty()) return;
  if (!e.registry.peer_sessions.contains(peer_id))
    return post_toast(e, "warn", peer_name(e, peer_id) + " isn't connected", "Files can be sent once it's back online.");
  Transfer& t = new_transfer(e, peer_id, TransferDirection::send, kind);
  if (kind == TransferKind::clipboard) t.clip_seq = e.clip.seq;
  std::vector<fs::path> chosen;
  chosen.reserve(paths.size());
  for (const auto& p : paths) {
    chosen.push_back(sys::utf8_path(p));
    if (t.view.files.size() < 8)
      t.view.files.push_back({std::string(text::cut_chars(text::utf8_lossy(sys::path_utf8(chosen.back().filename())),
                                                          files::kMaxNameChars)),
                              0});
  }
  t.view.file_count = paths.size();
  build_manifest_task(e, t.wire_id, std::move(chosen));
  e.dirty = true;
}

void on_manifest(Engine& e, event::Manifest built) {
  Transfer* found = by_local_id(e, built.transfer_id);
  if (!found || found->finished()) return;
  Transfer& t = *found;
  if (!built.manifest) {
    finish_transfer(e, t, TransferState::failed, built.manifest.error().message);
    return;
  }
  // Something else was copied while the files were listed: offered now, they would reach the
  // peer after the newer copy and replace it there.
  if (t.kind == TransferKind::clipboard && clip_superseded(e, t.clip_seq)) {
    e.transfers.list.erase(built.transfer_id);
    e.dirty = true;
    return;
  }
  auto& manifest = *built.manifest;
  std::uint64_t total = 0;
  for (const auto& f : manifest.files) total += f.size;
  const auto limit_mb = e.settings.clipboard.max_files_mb;
  if (t.kind == TransferKind::clipboard && total > std::uint64_t{limit_mb} * kMiB) {
    e.transfers.list.erase(built.transfer_id);
    post_toast(e, "info", "Copied files are too large to share",
               fmt::format("Use Send files for anything over {} MB, or raise the limit in Settings \u2192 Clipboard.",
                           limit_mb));
    e.dirty = true;
    return;
  }
  auto summary = files::offer_summary(manifest.files);
  t.view.files.clear();
  for (auto& f : summary.files) t.view.files.push_back({std::move(f.name), f.size});
  t.view.file_count = summary.file_count;
  t.view.total_bytes = total;
  t.offer_files = std::move(manifest.files);
  t.sources = std::move(manifest.sources);
  auto offer = offer_of(t);
  if (!protocol::encoded_size(offer)) {
    finish_transfer(e, t, TransferState::failed, "Too many files to send at once.");
    return;
  }
  t.view.state = TransferState::awaiting;
  send_offer(e, t.peer_id, std::move(offer));
  e.dirty = true;
}

void on_offer(Engine& e, const std::string& peer_id, protocol::Offer offer) {
  auto session = e.registry.peer_sessions.find(peer_id);
  if (session == e.registry.peer_sessions.end()) return;
  const auto weight = files::offer_weight(offer.files);
  if (weight >= kGiveBackAfter) e.transfers.large_offer_seen = true;
  // Its sender cancelled it already; the Cancel overtook it.
  if (take_unmatched_cancel(e, peer_id, offer.id)) return;
  const bool clipboard = offer.kind == TransferKind::clipboard;
  auto refuse = [&](std::string reason) { send_to_peer(e, peer_id, protocol::Cancel{offer.id, std::move(reason)}); };
  Transfer* same = find_transfer(e, peer_id, offer.id, TransferDirection::receive);
  // Offered again on the session that replaced the one it came on: the transfer here is that
  // offer, as it was taken then (and maybe ended since), and an accept owed goes now.
  if (same && same->offer_again_by) {
    same->offer_again_by.reset();
    if (same->answer_held) send_accept(e, *same);
    return;
  }
  // A second offer under the id of a running one could never be told apart from it. One read for
  // a session that has ended is no longer this peer's.
  const bool same_reading = std::any_of(e.transfers.reading.begin(), e.transfers.reading.end(), [&](const auto& r) {
    return r.peer_id == peer_id && r.session_id == session->second && r.wire_id == offer.id;
  });
  if (!files::offer_in_bounds(offer.files, offer.total) || (same && !same->finished()) || same_reading)
    return refuse("invalid offer");
  if (clipboard && (!e.settings.clipboard.enabled || !e.settings.clipboard.files)) {
    send_to_peer(e, peer_id, protocol::Answer{offer.id, false});
    return;
  }
  // Counted as the copy takes the disk: a copy of empty folders holds no bytes, but its folders do.
  const auto limit_mb = e.settings.clipboard.max_files_mb;
  if (clipboard && files::disk_bytes(offer.files) > std::uint64_t{limit_mb} * kMiB)
    return refuse(
        fmt::format("Copied files over {} MB aren't taken from the clipboard on {}.", limit_mb, e.device_name()));
  const auto waiting = incoming_unfinished(e, peer_id);
  if (waiting.count >= kMaxIncomingPerPeer || weight > kMaxIncomingWeightPerPeer - waiting.weight)
    return refuse("Too many transfers are waiting on " + e.device_name() + ".");

  // Cleaning and sorting 200,000 names takes a few hundred milliseconds: not on the engine's turn.
  e.transfers.reading.push_back({peer_id, session->second, offer.id, weight, clipboard ? take_clip_seq(e) : 0});
  asio::post(e.blocking,
             [events = e.out.engine_events, peer_id, session_id = session->second, offer = std::move(offer)]() mutable {
               auto reading = files::read_offer(offer.files, offer.total);
               (void)events.push(event::OfferRead{peer_id, session_id, std::move(offer), std::move(reading)});
             });
}

void on_offer_read(Engine& e, event::OfferRead read) {
  auto& offer = read.offer;
  const auto& peer_id = read.peer_id;
  auto reading = std::find_if(e.transfers.reading.begin(), e.transfers.reading.end(), [&](const auto& r) {
    return r.peer_id == peer_id && r.session_id == read.session_id && r.wire_id == offer.id;
  });
  if (reading == e.transfers.reading.end()) return;
  const auto weight = reading->weight;
  const auto clip_seq = reading->clip_seq;
  e.transfers.reading.erase(reading);
  // The session it came on ended meanwhile: its sender counts it as failed.
  auto session = e.registry.peer_sessions.find(peer_id);
  if (session == e.registry.peer_sessions.end() || session->second != read.session_id) return;
  if (take_unmatched_cancel(e, peer_id, offer.id)) return;
  auto refuse = [&](std::string reason) { send_to_peer(e, peer_id, protocol::Cancel{offer.id, std::move(reason)}); };
  if (read.reading.check == files::OfferCheck::invalid) return refuse("invalid offer");
  if (read.reading.check == files::OfferCheck::unsafe_names) return refuse("unsafe file names");

  const bool clipboard = offer.kind == TransferKind::clipboard;
  // Names that took longer to read than a newer copy's: that one stands.
  if (clipboard && !newest_copy(e, peer_id, clip_seq)) return refuse("cancelled");
  Transfer& t = new_transfer(e, peer_id, TransferDirection::receive, offer.kind);
  const std::uint64_t id = e.transfers.next_id;
  t.wire_id = offer.id;
  t.clip_seq = clip_seq;
  t.view.state = TransferState::awaiting;
  t.view.total_bytes = offer.total;
  for (auto& f : read.reading.summary.files) t.view.files.push_back({std::move(f.name), f.size});
  t.view.file_count = read.reading.summary.file_count;
  t.offer_files = std::move(offer.files);
  t.offer_weight = weight;
  e.dirty = true;

  if (clipboard) replace_arriving_copy(e, peer_id, id);
  if (clipboard || e.settings.files.auto_accept) return start_receive(e, id);
  hold_or_tell(e, peer_id, [&](PeerNotices& n) {
    // Offers answered or ended meanwhile need no telling; the rest are at most the waiting cap.
    std::erase_if(n.offers, [&](std::uint64_t held) { return !awaiting(e, held); });
    n.offers.push_back(id);
  });
}

void release_offer_memory(Engine& e) {
  // Offers still being read hold their names: once they are done.
  if (!e.transfers.large_offer_seen || !e.transfers.reading.empty()) return;
  e.transfers.large_offer_seen = false;
  asio::post(e.blocking, [] { sys::release_free_memory(); });
}

void on_answer(Engine& e, const std::string& peer_id, const protocol::Answer& answer) {
  Transfer* t = find_transfer(e, peer_id, answer.id, TransferDirection::send);
  if (!t || t->view.state != TransferState::awaiting) {
    // An accept for a transfer that ended here (or never was) would leave the peer waiting for
    // data forever.
    if (answer.accept && (!t || t->finished()))
      send_to_peer(e, peer_id, protocol::Cancel{answer.id, protocol::kCancelledReason});
    return;
  }
  if (!answer.accept) {
    finish_transfer(e, *t, TransferState::declined);
    return;
  }
  // Data sent on a session that another then replaces is lost; it waits until none can.
  t->accepted_held = !session_settled(e, peer_id);
  if (!t->accepted_held) start_send(e, *t);
}

void on_chunk(Engine& e, const std::string& peer_id, protocol::Chunk chunk, net::BacklogShare share) {
  Transfer* t = find_transfer(e, peer_id, chunk.id, TransferDirection::receive);
  if (!t || !t->receive_feed) return;
  t->arrived = Transfer::Arrived::part;
  t->receive_feed->data(files::receive_item::Data{chunk.file, std::move(chunk.data),
                                                  std::make_shared<const net::BacklogShare>(std::move(share))},
                        e.clock->now());
  if (t->receive_feed->due()) e.transfers.holding.insert(t->local_id);
}

void tell_held_notices(Engine& e) {
  const auto now = e.clock->now();
  for (auto& [peer, n] : e.transfers.peer_notices)
    if (holds_notices(n) && notice_due(n, now)) tell_peer_notices(e, peer, n);
}

std::optional<net::Clock::TimePoint> held_notices_due(const Engine& e) {
  std::optional<net::Clock::TimePoint> first;
  for (const auto& [peer, n] : e.transfers.peer_notices) {
    if (!holds_notices(n)) continue;
    const auto due = n.last ? *n.last + kPeerNoticeInterval : e.clock->now();
    if (!first || due < *first) first = due;
  }
  return first;
}

void hand_over_file_data(Engine& e) {
  const auto now = e.clock->now();
  auto& holding = e.transfers.holding;
  for (auto it = holding.begin(); it != holding.end();) {
    const auto due = feed_due(e, *it);
    if (due && *due > now) {
      ++it;
      continue;
    }
    if (due) by_local_id(e, *it)->receive_feed->hand_over();
    it = holding.erase(it);
  }
}

std::optional<net::Clock::TimePoint> file_data_due(const Engine& e) {
  std::optional<net::Clock::TimePoint> first;
  for (const auto id : e.transfers.holding)
    if (auto due = feed_due(e, id); due && (!first || *due < *first)) first = due;
  return first;
}

void on_files_done(Engine& e, const std::string& peer_id, const protocol::FilesDone& done) {
  Transfer* t = find_transfer(e, peer_id, done.id, TransferDirection::receive);
  if (!t || !t->receive_feed) return;
  t->arrived = Transfer::Arrived::all;
  t->receive_feed->end();
  saving_started(e, t->local_id, peer_id);
}

void on_send_confirmed(Engine& e, std::uint64_t session_id, std::uint64_t ping) {
  for (auto& [id, t] : e.transfers.list) {
    if (t.finished() || !t.confirmation || t.confirmation->session_id != session_id || t.confirmation->ping != ping)
      continue;
    t.view.done_bytes = t.view.total_bytes;
    finish_transfer(e, t, TransferState::done);
    announce_done(e, t, {});
    break;
  }
}

void on_peer_cancel(Engine& e, const std::string& peer_id, const protocol::Cancel& cancel) {
  std::string reason = peer_reason_text(cancel.reason);
  const bool cancelled = reason == protocol::kCancelledReason;
  const auto state = cancelled ? TransferState::cancelled : TransferState::failed;
  auto error = cancelled ? std::nullopt : std::optional(reason);
  Transfer* out = find_transfer(e, peer_id, cancel.id, TransferDirection::send);
  Transfer* in = find_transfer(e, peer_id, cancel.id, TransferDirection::receive);
  if (out && !finish_transfer(e, *out, state, error) && !cancelled && out->view.state == TransferState::done &&
      !out->view.error) {
    // The data left here, but the other side could not keep it. Said once: the record keeps why.
    out->view.error = reason;
    e.dirty = true;
    post_toast(e, "warn", out->view.peer_name + " couldn't save what you sent", reason);
  }
  if (in) finish_transfer(e, *in, state, error);
  if (!out && !in) {
    auto& list = e.transfers.unmatched_cancels;
    list.emplace_back(peer_id, cancel.id);
    if (list.size() > kMaxUnmatchedCancels) list.pop_front();
  }
}

void on_worker_event(Engine& e, files::WorkerEvent event) {
  const bool last = !std::holds_alternative<files::worker_event::Progress>(event);
  const std::uint64_t id = std::visit([](const auto& v) { return v.id; }, event);
  std::visit(Overloaded{
                 [&](files::worker_event::Progress& p) {
                   Transfer* t = by_local_id(e, p.id);
                   if (!t || t->finished()) return;
                   speed_sample(e, *t, p.bytes);
                   t->view.done_bytes = p.bytes;
                   if (p.current_file) t->view.current_file = shown_name(*p.current_file);
                   e.dirty = true;
                 },
                 [&](files::worker_event::Done& d) {
                   // A copy whose transfer ended meanwhile (cancelled, replaced by a newer one) goes
                   // here, as does one that did not reach the clipboard.
                   Transfer* t = by_local_id(e, d.id);
                   if (t && !t->finished()) {
                     t->receive_feed.reset();
                     t->view.done_bytes = t->view.total_bytes;
                     // A send's data has left; it is done once the peer confirms it has read it.
                     if (t->confirmation) return await_confirmation(e, *t);
                     finish_transfer(e, *t, TransferState::done);
                     announce_done(e, *t, d.saved);
                   }
                   end_arriving_copy(e, d.id);
                 },
                 [&](files::worker_event::Failed& f) {
                   // Copied files that did not arrive whole can never be pasted: what of them was
                   // written goes, whether or not the transfer is still listed.
                   end_arriving_copy(e, f.id);
                   Transfer* t = by_local_id(e, f.id);
                   if (!t) return;
                   t->receive_feed.reset();
                   log::info(kTransfersLog, "transfer {} failed: {}", f.id, f.message);
                   finish_transfer(e, *t, TransferState::failed, f.message);
                   send_cancel(e, *t, std::move(f.message));
                 },
                 [&](files::worker_event::Cancelled& c) {
                   end_arriving_copy(e, c.id);
                   Transfer* t = by_local_id(e, c.id);
                   if (!t) return;
                   t->receive_feed.reset();
                   finish_transfer(e, *t, TransferState::cancelled);
                 },
             },
             event);
  // After the Cancel a failure sends: the peer's confirming Pings that waited for these files.
  if (last) saving_ended(e, id);
}

void cancel_transfer(Engine& e, const std::string& id) {
  auto local = parse_id(id);
  Transfer* t = local ? by_local_id(e, *local) : nullptr;
  if (!t || t->finished()) return;
  const bool unanswered = t->direction() == TransferDirection::receive && t->view.state == TransferState::awaiting;
  finish_transfer(e, *t, TransferState::cancelled);
  if (unanswered) send_to_peer(e, t->peer_id, protocol::Answer{t->wire_id, false});
  else send_cancel(e, *t, protocol::kCancelledReason);
}

void answer_transfer(Engine& e, const std::string& id, bool accept) {
  auto local = parse_id(id);
  Transfer* t = local ? by_local_id(e, *local) : nullptr;
  if (!t || t->direction() != TransferDirection::receive || t->view.state != TransferState::awaiting) return;
  if (accept) return start_receive(e, *local);
  finish_transfer(e, *t, TransferState::declined);
  send_to_peer(e, t->peer_id, protocol::Answer{t->wire_id, false});
}

void clear_transfers(Engine& e) {
  if (std::erase_if(e.transfers.list, [](const auto& p) { return p.second.finished(); }) > 0) e.dirty = true;
}

void fail_peer_transfers(Engine& e, const std::string& peer_id) {
  fail_transfers_where(e, [&](const Transfer& t) { return t.peer_id == peer_id; });
}

void fail_all_transfers(Engine& e) {
  fail_transfers_where(e, [](const Transfer&) { return true; });
}

void move_peer_transfers(Engine& e, const std::string& peer_id) {
  for (auto& [id, t] : e.transfers.list) {
    if (t.peer_id != peer_id || t.finished()) continue;
    if (t.direction() == TransferDirection::send) {
      if (t.view.state == TransferState::pending) continue;
      if (t.view.state == TransferState::awaiting) {
        t.accepted_held = false;  // it answers the offer made anew, not the one before
        // Offered anew after newer content, copied files would land over it.
        if (t.kind == TransferKind::clipboard && clip_superseded(e, t.clip_seq)) {
          finish_transfer(e, t, TransferState::cancelled);
          send_cancel(e, t, protocol::kCancelledReason);
        } else {
          send_offer(e, peer_id, offer_of(t));
        }
        continue;
      }
      // Its data went on the old session. The receiver hears it, unless all of it had gone.
      const bool flowing = !t.confirmation->all_queued;
      fail_lost(e, t);
      if (flowing) send_cancel(e, t, kConnectionLost);
    } else if (t.arrived == Transfer::Arrived::part) {
      fail_lost(e, t);
    } else if (t.arrived == Transfer::Arrived::nothing) {
      t.offer_again_by = e.clock->now() + kOfferAgainLimit;
      t.answer_held = t.view.state == TransferState::active;
    }
    // All of it came: its receive worker goes on saving it.
  }
}

void fail_offers_not_made_again(Engine& e) {
  const auto now = e.clock->now();
  for (auto& [id, t] : e.transfers.list) {
    if (t.finished() || !t.offer_again_by || now < *t.offer_again_by) continue;
    // Its sender gave it up with the session it was made on; an accept held for it is owed to no one.
    t.offer_again_by.reset();
    t.answer_held = false;
    fail_lost(e, t);
  }
}

void release_held_transfers(Engine& e, const std::string& peer_id) {
  for (auto& [id, t] : e.transfers.list) {
    if (t.peer_id != peer_id || t.finished()) continue;
    if (t.accepted_held) {
      t.accepted_held = false;
      start_send(e, t);
    } else if (t.answer_held) {
      send_accept(e, t);
    }
  }
}

void cap_finished_transfers(Engine& e) {
  auto& list = e.transfers.list;
  auto finished = static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [](const auto& p) { return p.second.finished(); }));
  for (auto it = list.begin(); it != list.end() && finished > kKeptFinishedTransfers;) {
    if (it->second.finished()) {
      it = list.erase(it);
      --finished;
    } else {
      ++it;
    }
  }
}

std::vector<TransferView> transfer_views(const Engine& e) {
  std::vector<TransferView> out;
  for (auto it = e.transfers.list.rbegin(); it != e.transfers.list.rend() && out.size() < kShownTransfers; ++it)
    out.push_back(it->second.view);
  return out;
}

}  // namespace quolla::engine
