#pragma once
// What the engine keeps of the files peers copied, on disk in the clipboard folder: the copies
// still arriving, and the ones received that a paste may still read.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/sys/dir_fd.hpp"

namespace quolla::engine {

struct ReceivedCopy {
  std::string name;                          // its sub-folder's name in the clipboard folder
  std::shared_ptr<const sys::DirFd> parent;  // the clipboard folder it was made in
  // Its own folder, held open while the copy is kept: that marks it in use, so that the start of
  // another run leaves it alone.
  std::shared_ptr<const sys::DirFd> folder;
  std::uint64_t bytes = 0;  // what it takes on the disk (files::disk_bytes): as offered, or as found
  // Once the clipboard holds other content: when it goes, and that content's seq.
  std::optional<net::Clock::TimePoint> until;
  std::uint64_t replaced_by = 0;
};

struct ReceivedCopies {
  std::filesystem::path folder;  // the clipboard folder
  // Copies being received, by their transfer's local id.
  std::map<std::uint64_t, ReceivedCopy> arriving;
  // Received copies, oldest first: the newest, and what the clipboard held before it (at start,
  // what earlier runs left and the clipboard still names).
  std::vector<ReceivedCopy> kept;
  // The clipboard content (its seq) whose files are being looked for among the kept copies.
  std::optional<std::uint64_t> checking;
};

}  // namespace quolla::engine
