// Opening the receive and log folders, and showing what the page offers to show. The page may
// ask only for what the snapshot offers (a transfer's saved path, the receive folder): a page
// that runs foreign script must not make the desktop open anything else. Files are shown in
// their folder, never opened.
#include <filesystem>
#include <system_error>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "shell/bridge/commands.hpp"

namespace quolla::bridge {
namespace {

namespace fs = std::filesystem;

inline constexpr const char* kNotOffered = "Quolla only shows its receive folder and the files it received.";

Answer opened(const Result<>& result) { return result ? Answer::null() : Answer::error(result.error().message); }

// The opener talks to the desktop and may take a while: off the io threads.
asio::awaitable<void> to_blocking_pool(const Invocation& inv) {
  co_await asio::post(inv.shell.runtime().blocking(), asio::use_awaitable);
}

bool same_path(const fs::path& a, const fs::path& b) {
  // "dir" and "dir/" name the same folder.
  auto norm = [](const fs::path& p) {
    auto n = p.lexically_normal();
    return n.has_filename() || n == n.root_path() ? n : n.parent_path();
  };
  return norm(a) == norm(b);
}

bool offered(const engine::AppState& state, const engine::EnginePaths& paths, const fs::path& path) {
  if (same_path(path, paths.save_folder)) return true;
  for (const auto& t : state.transfers)
    if (t.save_path && same_path(path, *t.save_path)) return true;
  return false;
}

}  // namespace

asio::awaitable<Answer> open_save_dir(Invocation inv) {
  auto paths = co_await inv.ctx->engine.request_paths();
  if (!paths) co_return engine_stopped();
  co_await to_blocking_pool(inv);
  std::error_code ec;
  fs::create_directories(paths->save_folder, ec);
  if (ec) co_return Answer::error(os_error(ec.value()).message);
  co_return opened(inv.shell.open_path(paths->save_folder.string()));
}

Answer open_logs(const Invocation& inv) {
  const auto folder = config::logs_dir(inv.ctx->data_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);  // if this fails, so does the open, which says why
  return opened(inv.shell.open_path(folder.string()));
}

asio::awaitable<Answer> reveal_path(Invocation inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) co_return Answer::error(path.error().message);
  auto state = co_await inv.ctx->engine.request_state();
  auto paths = co_await inv.ctx->engine.request_paths();
  if (!state || !paths) co_return engine_stopped();
  if (!offered(*state, *paths, *path)) co_return Answer::error(kNotOffered);

  co_await to_blocking_pool(inv);
  std::error_code ec;
  if (fs::is_directory(*path, ec)) co_return opened(inv.shell.open_path(*path));
  co_return opened(inv.shell.reveal_path(*path));
}

}  // namespace quolla::bridge
