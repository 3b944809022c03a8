#pragma once
// Where the files of an accepted offer go in the receive folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quolla-core/config/settings.hpp"
#include "quolla-core/net/protocol.hpp"
#include "quolla-core/result.hpp"

namespace quolla::files {

using config::ConflictPolicy;
// One optional target per offered entry; none means the entry is skipped.
using TargetList = std::vector<std::optional<std::filesystem::path>>;

inline constexpr std::string_view kPartialSuffix = ".quollapart";

// The n-th variant of a name, the counter before the last extension: "report (2).pdf",
// "Photos (2)", "archive.tar (2).gz", ".env (2)".
std::string name_variant(std::string_view name, std::uint32_t n);
// path itself when nothing is there, else the first variant of its name that is free. A link,
// even a dangling one, takes a name.
std::filesystem::path unique_name(const std::filesystem::path& path);
// The name that receives a file's data until it is complete: the target's name + ".quollapart";
// its n-th variant, for when that name is taken, is the name + " (n).quollapart".
std::string partial_name(std::string_view name, std::uint32_t n = 1);
std::filesystem::path partial_path(const std::filesystem::path& target);
// The target of every offered entry under folder by the conflict policy; every entry under one
// top-level name goes to the same place. Fails with unsafe_path_error for an unsafe name.
// Reads the folder, creates nothing.
Result<TargetList> target_paths(std::span<const protocol::OfferFile> files, const std::filesystem::path& folder,
                                ConflictPolicy policy);

}  // namespace quolla::files
