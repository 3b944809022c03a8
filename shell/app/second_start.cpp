/*
 * Handles a handover from a later start. It shows the window first. Then, when there are paths and
 * an AppCtx, it appends them to the pending list under that list's lock and spawns delivery of a
 * send request on the runtime.
 */
#include "shell/app/second_start.hpp"

#include "quolla-core/log.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/command_line.hpp"
#include "shell/bridge/page_events.hpp"

namespace quolla::app {

void on_second_instance(Shell& shell, const std::vector<std::string>& args, const std::string& cwd) {
  auto paths = send_paths_from_args(args, cwd);
  log::info(kAppTarget, "Quolla was started again, with {} path(s) to send", paths.size());
  shell.show_main_window();
  // With no paths, nothing is queued or spawned.
  if (paths.empty()) return;
  auto ctx = shell.state().get<AppCtx>();
  if (!ctx) return;
  ctx->pending_send.with(
      [&](std::vector<std::string>& pending) { pending.insert(pending.end(), paths.begin(), paths.end()); });
  shell.runtime().spawn(bridge::deliver_send_request(shell, ctx));
}

}  // namespace quolla::app
