#pragma once
// Files peers copied, on disk: each copy is received into a sub-folder of the clipboard folder
// made for it, and kept while the clipboard holds it. Once the clipboard holds other content it
// stays for a grace period, so that a paste already under way still finds its files, and what the
// clipboard held before the newest copy stays until another arrives, all only within
// `clipboard.maxFilesMb` as the copies take the disk; a copy that does not reach the clipboard goes
// as its receive ends. Copies that earlier runs left go at start unless the clipboard still names
// them (or could not be read); those are kept as this run's are. All on the engine task; the
// clipboard read and the disk work run on blocking threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

// How long a copy stays once the clipboard holds other content.
inline constexpr auto kCopyGrace = std::chrono::minutes(10);

// At start, on a blocking thread: reads the clipboard, checks the clipboard folder and removes the
// copies earlier runs left there that the clipboard does not name. The system clipboard may
// outlive the program (on Windows; on X11 a clipboard manager may take the content over): what it
// names stays, so that a paste still works, and when it cannot be read, all stay.
void start_copies(Engine& e, std::filesystem::path folder);
// Those copies are kept as this run's are, within the limit; the ones beyond it go.
void on_earlier_copies(Engine& e, event::EarlierCopies earlier);
// Makes the folder of an arriving copy, with what its offer takes on the disk; its handle, for
// the receive.
Result<std::shared_ptr<const sys::DirFd>> make_copy(Engine& e, std::uint64_t id, std::uint64_t bytes);
// Where the copy of transfer id is received.
std::filesystem::path copy_path(const Engine& e, std::uint64_t id);
// The copy went on the clipboard: what the clipboard held before it is let go, the rest goes.
void keep_copy(Engine& e, std::uint64_t id);
// The copy's receive ended: unless it went on the clipboard, it goes.
void end_arriving_copy(Engine& e, std::uint64_t id);
// The clipboard holds other content: the kept copies are let go, except those whose files it
// (new local content) names again, which are looked for on a blocking thread.
void let_go_copies(Engine& e, const std::vector<std::filesystem::path>& files);
void on_copies_named(Engine& e, const event::CopiesNamed& named);
// From the tick: copies let go longer than the grace period ago go.
void expire_copies(Engine& e);

}  // namespace quolla::engine
