/*
 * Runs one page command call. It looks up the command by name, fetches the shared AppCtx when the
 * command needs it, and then either runs it in place or spawns it as a coroutine on the shell's
 * runtime. Exceptions from either kind become error answers. Invocation's argument helpers report
 * missing or ill-typed keys with the key and command named.
 */
#include "shell/bridge/dispatcher.hpp"

#include <exception>
#include <optional>

#include <fmt/format.h>

namespace quolla::bridge {

Error Invocation::argument_error(std::string_view key, std::string_view why) const {
  return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, name, why)};
}

Result<const json::Node*> Invocation::find_arg(std::string_view key) const {
  if (args.kind != json::Kind::object) return tl::unexpected(argument_error(key, "the arguments are not an object"));
  const json::Node* found = nullptr;
  // No break, so with repeated keys the last member wins.
  for (const auto& m : args.members)
    if (m.key == key) found = &m.value;
  if (!found) return tl::unexpected(argument_error(key, fmt::format("missing required key {}", key)));
  return found;
}

namespace {

// A command that throws still answers, with what went wrong.
Answer failed(const std::exception& e) { return Answer::error(e.what()); }

Answer run_in_place(Answer (*run)(const Invocation&), const Invocation& inv) {
  try {
    return run(inv);
  } catch (const std::exception& e) {
    return failed(e);
  }
}

}  // namespace

std::string unknown_command_error(std::string_view name) { return fmt::format("command {} not found", name); }

bool dispatch_command(app::Shell& shell, std::span<const Command> commands, CommandCall& call) {
  const Command* command = nullptr;
  // Likewise the last command with a matching name is used.
  for (const auto& c : commands)
    if (c.name == call.name) command = &c;
  if (!command) return false;

  Invocation inv{shell, nullptr, std::move(call.name), std::move(call.args)};
  if (command->takes_ctx) {
    inv.ctx = shell.state().get<app::AppCtx>();
    if (!inv.ctx) {
      // The call still counts as handled and answered, so the caller does not report an unknown
      // command.
      call.answer(Answer::error(
          fmt::format("state not managed for field `ctx` on command `{}`; the shell is still starting", inv.name)));
      return true;
    }
  }
  if (command->in_place) {
    call.answer(run_in_place(command->in_place, inv));
    return true;
  }
  // The lambda captures nothing and takes everything as parameters, so the task pointer, the
  // invocation and the answer callback live in the coroutine frame after dispatch_command returns.
  // The answer runs exactly once, after the task or its exception.
  shell.runtime().spawn([](auto run, Invocation inv, std::function<void(Answer)> answer) -> asio::awaitable<void> {
    std::optional<Answer> result;
    try {
      result = co_await run(std::move(inv));
    } catch (const std::exception& e) {
      result = failed(e);
    }
    answer(std::move(*result));
  }(command->task, std::move(inv), std::move(call.answer)));
  return true;
}

}  // namespace quolla::bridge
