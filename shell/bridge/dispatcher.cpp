#include "shell/bridge/dispatcher.hpp"

#include <fmt/format.h>

#include "quolla-core/json/read.hpp"

namespace quolla::bridge {
namespace {

Error argument_error(const Invocation& inv, std::string_view key, std::string_view why) {
  return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, inv.name, why)};
}

template <class T, class ReadFn> Result<T> arg(const Invocation& inv, std::string_view key, ReadFn read) {
  if (inv.args.kind != json::Kind::object)
    return tl::unexpected(argument_error(inv, key, "the arguments are not an object"));
  const json::Node* found = nullptr;
  for (const auto& m : inv.args.members)
    if (m.key == key) found = &m.value;
  if (!found) return tl::unexpected(argument_error(inv, key, fmt::format("missing required key {}", key)));
  auto value = read(json::Source::value(), *found);
  if (!value) return tl::unexpected(argument_error(inv, key, value.error().message));
  return *value;
}

}  // namespace

Result<std::string> Invocation::string_arg(std::string_view key) const {
  return arg<std::string>(*this, key, json::read_string);
}

Result<bool> Invocation::bool_arg(std::string_view key) const { return arg<bool>(*this, key, json::read_bool); }

std::string unknown_command_error(std::string_view name) { return fmt::format("command {} not found", name); }

bool dispatch_command(app::Shell& shell, std::span<const Command> commands, CommandCall& call) {
  const Command* command = nullptr;
  for (const auto& c : commands)
    if (c.name == call.name) command = &c;
  if (!command) return false;

  Invocation inv{shell, nullptr, std::move(call.name), std::move(call.args)};
  if (command->takes_ctx) {
    inv.ctx = shell.state().get<app::AppCtx>();
    if (!inv.ctx) {
      call.answer(Answer::error(
          fmt::format("state not managed for field `ctx` on command `{}`; the shell is still starting", inv.name)));
      return true;
    }
  }
  if (command->in_place) {
    call.answer(command->in_place(inv));
    return true;
  }
  shell.runtime().spawn([](auto run, Invocation inv, std::function<void(Answer)> answer) -> asio::awaitable<void> {
    answer(co_await run(std::move(inv)));
  }(command->task, std::move(inv), std::move(call.answer)));
  return true;
}

}  // namespace quolla::bridge
