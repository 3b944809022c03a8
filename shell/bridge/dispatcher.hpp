#pragma once
// The page's commands: each call names a command and carries an argument object and a one-time
// answer. The dispatcher finds the command, takes what it needs (the shell state, the page's
// arguments), runs it in place or as a task on the runtime, and answers exactly once.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "quolla-core/json/node.hpp"
#include "quolla-core/json/record.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/shell.hpp"

namespace quolla::bridge {

// The answer of a command that waited for the engine in vain.
inline constexpr std::string_view kEngineStopped = "Quolla's engine stopped. Please restart Quolla.";

// Success carries JSON text; failure the text the page shows unchanged.
struct Answer {
  bool ok = true;
  std::string body;
  static Answer value(std::string json) { return {true, std::move(json)}; }
  static Answer null() { return {true, "null"}; }
  static Answer error(std::string text) { return {false, std::move(text)}; }
  bool operator==(const Answer&) const = default;
};

struct CommandCall {
  std::string name;
  json::Node args;  // the argument object as the page sent it
  std::function<void(Answer)> answer;
};

// What a running command has at hand.
struct Invocation {
  app::Shell& shell;
  std::shared_ptr<app::AppCtx> ctx;  // set when the command takes it
  std::string name;
  json::Node args;

  // The page's arguments by key; a missing key or a value of the wrong type is the argument
  // error, which names the key and the command. read turns the value into a T.
  template <class T, class Read> Result<T> arg(std::string_view key, Read read) const {
    auto found = find_arg(key);
    if (!found) return tl::unexpected(found.error());
    Result<T> value = read(**found);
    if (!value) return tl::unexpected(argument_error(key, value.error().message));
    return value;
  }
  // Read by the value's JSON form.
  template <class T> Result<T> arg(std::string_view key) const {
    return arg<T>(key, [](const json::Node& node) -> Result<T> {
      T out{};
      if (auto r = json::read(json::Source::value(), node, out); !r) return tl::unexpected(r.error());
      return out;
    });
  }

 private:
  Result<const json::Node*> find_arg(std::string_view key) const;
  Error argument_error(std::string_view key, std::string_view why) const;
};

struct Command {
  std::string_view name;
  bool takes_ctx = true;
  // Exactly one of the two: run during the call, or as a task on the runtime.
  Answer (*in_place)(const Invocation&) = nullptr;
  asio::awaitable<Answer> (*task)(Invocation) = nullptr;
};

// The program's commands.
std::span<const Command> page_commands();

// Answers the call and returns true when its name is one of commands (compared exactly);
// otherwise leaves the call unanswered and returns false.
bool dispatch_command(app::Shell& shell, std::span<const Command> commands, CommandCall& call);

// The framework's answer to a name that is no command.
std::string unknown_command_error(std::string_view name);

}  // namespace quolla::bridge
