#pragma once
// Claims the places of a receive's entries in the receive folder. Every name is opened relative
// to the folder without following a link. A top-level name is taken by creating it exclusively
// (a folder, or an empty file that holds a file's place until its data moves in); when another
// transfer or anything else took it first, the conflict policy decides again: a further
// " (n)" name, the existing one, or nothing.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quolla-core/files/worker_types.hpp"
#include "quolla-core/result.hpp"
#include "quolla-core/sys/dir_fd.hpp"

namespace quolla::files {

// Where one file lands.
struct Spot {
  std::shared_ptr<const sys::DirFd> dir;  // the folder that holds it
  std::string name;                       // its name there
  std::filesystem::path top;              // the top-level path it lies under
  bool reserved = false;                  // name is the empty file made to hold this place
  bool replace = false;                   // a file already there may be replaced (overwrite)
};

class Placement {
 public:
  // Reads the plan; fails when a target lies outside the receive folder or the entries cannot
  // fit in the space left (as disk_bytes counts them).
  static Result<Placement> open(const ReceivePlan& plan);

  // Makes a folder entry with the folders above it; its top-level path, none when skipped.
  Result<std::optional<std::filesystem::path>> make_folder(std::size_t index);
  // The place of a file entry, its folders made; none when it is skipped.
  Result<std::optional<Spot>> claim_file(std::size_t index);

 private:
  struct Top {
    std::optional<std::string> name;  // none: skipped
    bool folder = false;
    bool ours = false;  // made by this transfer, so nothing else is in it or at it
  };
  Placement(const ReceivePlan& plan, std::shared_ptr<const sys::DirFd> root) : plan_(&plan), root_(std::move(root)) {}
  Result<Top*> top(std::size_t index, bool folder);
  Result<std::shared_ptr<const sys::DirFd>> descend(const Top& top, std::span<const std::string> folders);

  const ReceivePlan* plan_;
  std::shared_ptr<const sys::DirFd> root_;
  std::vector<std::vector<std::string>> parts_;  // each target's components under the folder; empty: skipped
  std::vector<std::string> offered_tops_;        // each entry's top-level name as offered, cleaned
  std::map<std::string, Top> tops_;              // by the top-level name the targets carry
};

}  // namespace quolla::files
