#include <cmath>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/text.hpp"

namespace quolla::engine {
namespace {

std::array<platform::HotkeyEntry, 4> hotkey_table(const config::Hotkeys& h) {
  auto entry = [](platform::HotkeyAction action, const config::Hotkey& k) {
    return platform::HotkeyEntry{action, k.key, k.ctrl, k.shift, k.alt, k.meta};
  };
  return {entry(platform::HotkeyAction::lock_to_screen, h.lock_to_screen),
          entry(platform::HotkeyAction::bring_home, h.bring_home),
          entry(platform::HotkeyAction::next_device, h.next_device),
          entry(platform::HotkeyAction::pause_sharing, h.pause_sharing)};
}

void set_settings(Engine& e, cmd::SetSettings& c) {
  config::Settings next = std::move(*c.settings);
  config::sanitize_settings(next);
  config::Settings previous = std::exchange(e.settings, std::move(next));
  const auto& now = e.settings;

  if (auto saved = config::save_settings(config::settings_path(e.data_dir), now); !saved)
    post_toast(e, "error", "Couldn't save settings", saved.error().message);
  if (now.hotkeys != previous.hotkeys) apply_hotkeys(e);
  if (now.general.device_name != previous.general.device_name)
    broadcast(e, protocol::Rename{e.device_name()});
  if (now.network.port != previous.network.port)
    e.network_notice = "Restart Quolla to start using the new network port.";
  refresh_advertisement(e);
  e.dirty = true;
  (void)c.reply_to.try_send(config::clone_settings(now));
}

EnginePaths paths(const Engine& e) {
  auto typed = text::trim(e.settings.files.save_dir);
  return EnginePaths{typed.empty() ? config::default_save_dir() : std::filesystem::path(typed),
                     config::logs_dir(e.data_dir), e.port};
}

}  // namespace

void apply_hotkeys(Engine& e) {
  auto table = hotkey_table(e.settings.hotkeys);
  platform::set_hotkeys(*e.hook_shared, table);
}

void handle_command(Engine& e, EngineCommand command) {
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::GetState>) {
          (void)c.reply_to.try_send(build_state(e));
        } else if constexpr (std::is_same_v<C, cmd::GetSettings>) {
          (void)c.reply_to.try_send(config::clone_settings(e.settings));
        } else if constexpr (std::is_same_v<C, cmd::SetSettings>) {
          set_settings(e, c);
        } else if constexpr (std::is_same_v<C, cmd::Paths>) {
          (void)c.reply_to.try_send(paths(e));
        }
        // The other commands belong to pairing, peers, input and transfers, which handle them
        // where those are built; until then they are accepted and change nothing.
      },
      command);
}

}  // namespace quolla::engine
