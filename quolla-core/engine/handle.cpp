/*
 * Each request turns into a command carrying a one-slot reply channel, is queued through
 * send_command, and suspends until that channel yields. A channel that yields no value is read as
 * the engine loop having ended and becomes the kEngineGone failure. The settings request boxes its
 * settings before building the command. The shutdown request discards even that failure, so it
 * returns whether or not the engine answered.
 */
#include "quolla-core/engine/handle.hpp"

namespace quolla::engine {
namespace {

// Sends the command that make() builds around a fresh reply channel and waits for the answer.
template <class T, class Make> asio::awaitable<Result<T>> request(EngineHandle handle, Make make) {
  // The channel holds one value, and only one receive is ever made on it here.
  auto [reply_to, reply] = net::make_bounded<T>(1);
  handle.send_command(make(std::move(reply_to)));
  auto value = co_await reply.receive();
  // An empty receive means the reply channel closed unanswered, as when a queued command is
  // dropped along with it.
  if (!value) co_return fail(kEngineGone);
  co_return std::move(*value);
}

}  // namespace

asio::awaitable<Result<AppState>> EngineHandle::request_state() const {
  return request<AppState>(*this, [](ReplyTo<AppState> r) { return EngineCommand(cmd::GetState{std::move(r)}); });
}

asio::awaitable<Result<config::Settings>> EngineHandle::request_settings() const {
  return request<config::Settings>(*this, [](ReplyTo<config::Settings> r) {
    return EngineCommand(cmd::GetSettings{std::move(r)});
  });
}

asio::awaitable<Result<StoredSettings>> EngineHandle::request_set_settings(config::Settings settings) const {
  // The settings travel boxed, and the lambda is mutable so that the unique_ptr can be moved out
  // into the command when request calls make.
  auto boxed = std::make_unique<config::Settings>(std::move(settings));
  return request<StoredSettings>(*this, [boxed = std::move(boxed)](ReplyTo<StoredSettings> r) mutable {
    return EngineCommand(cmd::SetSettings{std::move(boxed), std::move(r)});
  });
}

asio::awaitable<Result<EnginePaths>> EngineHandle::request_paths() const {
  return request<EnginePaths>(*this, [](ReplyTo<EnginePaths> r) { return EngineCommand(cmd::Paths{std::move(r)}); });
}

asio::awaitable<void> EngineHandle::request_shutdown() const {
  // The Acknowledged result, or the kEngineGone failure, is discarded.
  co_await request<Acknowledged>(*this,
                                 [](ReplyTo<Acknowledged> r) { return EngineCommand(cmd::Shutdown{std::move(r)}); });
}

}  // namespace quolla::engine
