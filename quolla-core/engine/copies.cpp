#include "quolla-core/engine/copies.hpp"

#include <algorithm>

#include <asio/post.hpp>

#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/files/temp_folder.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Removes a copy on a blocking thread; its handles go with it.
void remove(Engine& e, ReceivedCopy copy) {
  asio::post(e.blocking, [copy = std::move(copy), folder = e.copies.folder] {
    files::remove_copy(*copy.parent, folder, *copy.folder, copy.name);
  });
}

// Whether two sizes together exceed the limit.
bool over(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a > limit || b > limit - a; }

std::uint64_t limit(const Engine& e) { return std::uint64_t{e.settings.clipboard.max_files_mb} * kMiB; }

void let_go(Engine& e, ReceivedCopy& copy) {
  if (copy.until) return;
  copy.until = e.clock->now() + kCopyGrace;
  copy.replaced_by = e.clip.seq;
}

// Looks on a blocking thread for the kept copies that the current content's files name: those
// are held again (on_copies_named).
void look_for_named(Engine& e, const std::vector<fs::path>& files) {
  if (files.empty()) return;
  e.copies.checking = e.clip.seq;
  asio::post(e.blocking, [events = e.out.engine_events, seq = e.clip.seq, folder = e.copies.folder, paths = files] {
    (void)events.push(event::CopiesNamed{seq, files::copies_holding(folder, paths)});
  });
}

}  // namespace

void start_copies(Engine& e, fs::path folder) {
  e.copies.folder = std::move(folder);
  run_clipboard_call(
      e,
      [folder = e.copies.folder, seq = e.clip.seq](clipboard::ClipboardBackend& b) {
        event::EarlierCopies found{seq, {}};
        auto content = b.read_contents(false);
        auto opened = files::open_temp_folder(folder);
        if (!opened) {
          log::warn(kTransfersLog, "files copied on other computers can't be received: {}", opened.error().message);
          return found;
        }
        // A clipboard that could not be read may still name any of them (a clipboard manager's
        // content, the system clipboard another program held): all stay, as if named.
        std::optional<std::set<std::string>> named;
        if (content) {
          named = *content ? files::copies_holding(folder, (*content)->files) : std::set<std::string>{};
        } else {
          log::info(kTransfersLog, "the clipboard couldn't be read at start: {}", content.error().message);
        }
        auto parent = std::make_shared<const sys::DirFd>(std::move(*opened));
        for (auto& [name, held] : files::clean_temp_folder(*parent, folder, named)) {
          // One that cannot be measured counts as over any limit: it goes.
          const auto bytes = files::copy_disk_bytes(folder / sys::utf8_path(name)).value_or(UINT64_MAX);
          found.copies.push_back({name, parent, std::make_shared<const sys::DirFd>(std::move(held)), bytes, {}});
        }
        return found;
      },
      [](event::EarlierCopies found) { return EngineEvent(std::move(found)); });
}

void on_earlier_copies(Engine& e, event::EarlierCopies earlier) {
  auto& kept = e.copies.kept;
  // Content copied or received since the clipboard was read has replaced them: they are let go,
  // unless that content names them again.
  const bool replaced = earlier.seq != e.clip.seq;
  std::uint64_t total = 0;
  for (const auto& k : kept) total += k.bytes;
  std::vector<ReceivedCopy> adopted;
  for (auto& copy : earlier.copies) {
    if (over(total, copy.bytes, limit(e))) {
      remove(e, std::move(copy));
      continue;
    }
    total += copy.bytes;
    if (replaced) let_go(e, copy);
    adopted.push_back(std::move(copy));
  }
  kept.insert(kept.begin(), std::make_move_iterator(adopted.begin()), std::make_move_iterator(adopted.end()));
  if (replaced && !adopted.empty() && e.clip.last) look_for_named(e, e.clip.last->files);
}

Result<std::shared_ptr<const sys::DirFd>> make_copy(Engine& e, std::uint64_t id, std::uint64_t bytes) {
  // Checked for every copy: a folder removed since start is made again, one replaced is refused.
  auto parent = files::open_temp_folder(e.copies.folder);
  if (!parent) return tl::unexpected(parent.error());
  auto name = std::to_string(id);
  auto folder = files::make_copy_folder(*parent, name);
  if (!folder) return tl::unexpected(folder.error());
  ReceivedCopy copy{std::move(name), std::make_shared<const sys::DirFd>(std::move(*parent)),
                    std::make_shared<const sys::DirFd>(std::move(*folder)), bytes, std::nullopt};
  auto held = copy.folder;
  e.copies.arriving.insert_or_assign(id, std::move(copy));
  return held;
}

fs::path copy_path(const Engine& e, std::uint64_t id) { return e.copies.folder / std::to_string(id); }

void keep_copy(Engine& e, std::uint64_t id) {
  auto it = e.copies.arriving.find(id);
  if (it == e.copies.arriving.end()) return;
  auto copy = std::move(it->second);
  e.copies.arriving.erase(it);
  auto& kept = e.copies.kept;
  // What the clipboard held until now stays a while for a paste under way: the copies let go by
  // the latest content, this one (those the clipboard named until it came). Not simply the one
  // that arrived before: the user may have copied an older one's files again since. Within the
  // limit, newest first; the others go.
  for (auto& k : kept) let_go(e, k);
  std::uint64_t latest = 0;
  for (const auto& k : kept) latest = std::max(latest, k.replaced_by);
  std::vector<ReceivedCopy> stay;
  std::uint64_t total = copy.bytes;
  for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
    if (k->replaced_by == latest && !over(total, k->bytes, limit(e))) {
      total += k->bytes;
      stay.insert(stay.begin(), std::move(*k));
    } else {
      remove(e, std::move(*k));
    }
  }
  stay.push_back(std::move(copy));
  kept = std::move(stay);
}

void end_arriving_copy(Engine& e, std::uint64_t id) {
  auto it = e.copies.arriving.find(id);
  if (it == e.copies.arriving.end()) return;
  remove(e, std::move(it->second));
  e.copies.arriving.erase(it);
}

void let_go_copies(Engine& e, const std::vector<fs::path>& files) {
  auto& c = e.copies;
  if (c.kept.empty()) return;
  for (auto& k : c.kept) let_go(e, k);
  look_for_named(e, files);
}

void on_copies_named(Engine& e, const event::CopiesNamed& named) {
  auto& c = e.copies;
  if (c.checking == named.seq) c.checking.reset();
  // Content that came since had a look of its own.
  if (named.seq != e.clip.seq) return;
  for (auto& k : c.kept)
    if (named.names.contains(k.name)) k.until.reset();
}

void expire_copies(Engine& e) {
  auto& c = e.copies;
  // A look under way may find some named again.
  if (c.checking) return;
  const auto now = e.clock->now();
  for (auto it = c.kept.begin(); it != c.kept.end();) {
    if (it->until && *it->until <= now) {
      remove(e, std::move(*it));
      it = c.kept.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace quolla::engine
