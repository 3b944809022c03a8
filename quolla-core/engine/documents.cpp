/*
 * Writes the settings, the paired computers and the arrangement to their paths under data_dir. The
 * paired computers and the arrangement go through report, which toasts only when a save starts
 * failing; the settings result is only logged and handed back to the caller.
 */
#include "quolla-core/engine/documents.hpp"

#include <string_view>
#include <utility>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/notices.hpp"
#include "quolla-core/log.hpp"

namespace quolla::engine {
namespace {

Result<> logged(Result<> saved, std::string_view title) {
  if (!saved) log::warn(kEngineLog, "{}: {}", title, saved.error().message);
  return saved;
}

Result<> report(Engine& e, bool& failing, Result<> saved, std::string_view title) {
  if (saved) {
    failing = false;
    return saved;
  }
  // The flag's old value decides: a first failure toasts, a second one in a row does not, and a
  // success in between clears the flag so that the next failure toasts again.
  if (!std::exchange(failing, true)) post_toast(e, "error", std::string(title), saved.error().message);
  return logged(std::move(saved), title);
}

}  // namespace

Result<> store_settings(Engine& e) {
  return logged(config::save_settings(config::settings_path(e.data_dir), e.settings), "Couldn't save settings");
}

void store_trust(Engine& e) {
  (void)report(e, e.save_failures.trust, save_trust_store(e.trust, config::peers_path(e.data_dir)),
               "Couldn't save the paired computers");
}

void store_layout(Engine& e) {
  (void)report(e, e.save_failures.layout, save_layout_file(config::layout_path(e.data_dir), e.layout),
               "Couldn't save the arrangement");
}

}  // namespace quolla::engine
