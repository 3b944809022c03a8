#pragma once
// The page's commands by topic; commands.cpp lists them all in the one table the dispatcher
// searches.
#include <string>

#include <asio/awaitable.hpp>

#include "shell/bridge/dispatcher.hpp"

namespace quolla::bridge {

inline Answer engine_stopped() { return Answer::error(std::string(kEngineStopped)); }

// What the engine and the shell know: the snapshot, the settings, the folders, the key table,
// the paths handed over on the command line; and quitting.
asio::awaitable<Answer> get_state(Invocation inv);
asio::awaitable<Answer> get_settings(Invocation inv);
asio::awaitable<Answer> get_app_info(Invocation inv);
Answer key_table(const Invocation& inv);
Answer take_send_request(const Invocation& inv);
asio::awaitable<Answer> quit_app(Invocation inv);

// Storing the page's settings document, then following a changed log level and launch at login.
asio::awaitable<Answer> set_settings(Invocation inv);

// The receive folder, the log folder and what the snapshot offers to show.
asio::awaitable<Answer> open_save_dir(Invocation inv);
Answer open_logs(const Invocation& inv);
asio::awaitable<Answer> reveal_path(Invocation inv);

}  // namespace quolla::bridge
