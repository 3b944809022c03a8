#pragma once
// The stored documents: read with defaults and a backup of damaged ones, written atomically in
// the pretty form, owner-only, and flushed so that a power cut never leaves a half document.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quolla-core/result.hpp"

namespace quolla::config {

namespace fs = std::filesystem;

// The document's sibling with "json.tmp" or "json.bak" in place of its "json" extension.
fs::path temp_path(const fs::path& document);
fs::path backup_path(const fs::path& document);

// The document's text, or none when it is missing or cannot be read. A document that exists
// but cannot be read is logged and kept from being overwritten for the rest of the run.
std::optional<std::string> read_document(const fs::path& path);

// Logs the parse error, moves the document to its backup name (a failure is ignored).
void set_aside(const fs::path& path, std::string_view error);

// A document as read, or its default when it is missing, unreadable or damaged.
template <class T> T load_json(const fs::path& path, Result<T> (*parse)(std::string_view text)) {
  auto text = read_document(path);
  if (!text) return T{};
  auto record = parse(*text);
  if (!record) {
    set_aside(path, record.error().message);
    return T{};
  }
  return std::move(*record);
}

// Removes the temporary files a crash left in the folder (the identity's may hold its private
// key); none exists while this program is not saving. Failures are ignored.
void remove_stale_temps(const fs::path& folder);

// Writes text to the document atomically: parent folders, temporary file (owner-only), flush,
// move over the document, flush of the folder.
Result<void> save_json(const fs::path& path, std::string_view text);

}  // namespace quolla::config
