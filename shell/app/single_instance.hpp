#pragma once
// One running instance per user. The first start holds a lock in a folder only this user can
// reach and listens on a UNIX socket beside it; a later start finds the lock taken, connects,
// hands over its command line and current folder, and ends. The listener accepts only processes
// of the same user and messages up to kMaxHandover bytes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quolla-core/result.hpp"

namespace quolla::app {

inline constexpr std::size_t kMaxHandover = 1 << 20;

struct Handover {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  bool operator==(const Handover&) const = default;
};

std::string encode_handover(const Handover& h);
Result<Handover> decode_handover(std::string_view text);

// $XDG_RUNTIME_DIR/quolla, else a per-user folder under the temporary folder.
std::filesystem::path instance_folder();

// The running instance's listener; it stops when destroyed.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
};

// Claims the instance for this process, or hands mine to the instance that runs. On success the
// listener is returned and on_handover is called, on the listener's own thread, for every later
// start; none is returned when mine went to the running instance.
Result<std::unique_ptr<InstanceListener>> claim_instance(const std::filesystem::path& folder, const Handover& mine,
                                                         std::function<void(Handover)> on_handover);

}  // namespace quolla::app
