#pragma once
// File transfers, engine side: offers out and in, the answers, the workers that move the data,
// progress and speed for the page, the notices at the end, and cancelling from either side.
// Everything here runs on the engine task; file data never passes through it except as the
// chunks it hands from a session to a receive worker.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

inline constexpr std::string_view kTransfersLog = "quolla_core::engine::transfers";

// Offers paths to a connected peer; their entries are walked on a blocking thread first.
void send_transfer(Engine& e, const std::string& peer_id, const std::vector<std::string>& paths, TransferKind kind);
void on_manifest(Engine& e, event::Manifest built);

// What a peer sends about transfers. A chunk keeps its share of the session's backlog until the
// receive worker has written it, so a peer that sends faster than the disk writes is held back
// by its own connection.
// An offer's names are read on a blocking thread, and on_offer_read takes it up from there.
void on_offer(Engine& e, const std::string& peer_id, protocol::Offer offer);
void on_offer_read(Engine& e, event::OfferRead read);
void on_answer(Engine& e, const std::string& peer_id, const protocol::Answer& answer);
void on_chunk(Engine& e, const std::string& peer_id, protocol::Chunk chunk, net::BacklogShare share);
void on_files_done(Engine& e, const std::string& peer_id, const protocol::FilesDone& done);
void on_peer_cancel(Engine& e, const std::string& peer_id, const protocol::Cancel& cancel);
// The Pong to a confirming Ping on a session (confirmations.hpp). The answer to the one a send
// worker queued behind FilesDone makes that send done: the peer has saved all of it.
void on_send_confirmed(Engine& e, std::uint64_t session_id, std::uint64_t ping);

// A worker's report; its id is the transfer's local id.
void on_worker_event(Engine& e, files::WorkerEvent event);

void cancel_transfer(Engine& e, const std::string& id);
void answer_transfer(Engine& e, const std::string& id, bool accept);
void clear_transfers(Engine& e);

// A peer that went away, or every peer at once (a new identity): their unfinished transfers fail.
void fail_peer_transfers(Engine& e, const std::string& peer_id);
void fail_all_transfers(Engine& e);
// The peer moved to another session (handover.hpp). Offers it has not answered go again there, and
// those it offered here that have had no data yet wait for it to offer them again; transfers whose
// data was under way fail, a send telling the receiver.
void move_peer_transfers(Engine& e, const std::string& peer_id);
// The peer's session is settled: the sends and accepts that waited for that go on.
void release_held_transfers(Engine& e, const std::string& peer_id);
// From the tick: offers that were to come again and have not by their time fail, unanswered.
void fail_offers_not_made_again(Engine& e);
// From the tick: what peers' transfers held back from the desktop while their last notice was
// recent is told once the interval has passed; when that is next due, none while nothing is held.
void tell_held_notices(Engine& e);
std::optional<net::Clock::TimePoint> held_notices_due(const Engine& e);
// From the tick: received file data that has been held long enough goes to the receive workers.
void hand_over_file_data(Engine& e);
// When received file data held for a receive worker must be handed over; none while none is held.
std::optional<net::Clock::TimePoint> file_data_due(const Engine& e);
// From the tick: once large offers have been let go, what they held goes back to the system.
void release_offer_memory(Engine& e);
// From the tick: only the newest finished transfers stay listed.
void cap_finished_transfers(Engine& e);
// The page's list: the newest first, at most kShownTransfers.
std::vector<TransferView> transfer_views(const Engine& e);

inline constexpr std::size_t kShownTransfers = 100;
inline constexpr std::size_t kKeptFinishedTransfers = 200;

// Where received files go: files.saveDir, else the default receive folder.
std::filesystem::path save_dir(const Engine& e);

// Decimal units for people: "999 B", "1.0 KB", "1.5 MB".
std::string size_text(std::uint64_t bytes);

}  // namespace quolla::engine
