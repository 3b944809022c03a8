#pragma once
// Dispatch over a variant that stops compiling when an alternative is left out: one handler per
// alternative, and the ones a dispatch deliberately leaves alone named in Ignore<...>.
//
//   std::visit(Overloaded{[&](cmd::GetState& c) { ... }, ..., Ignore<cmd::ToggleLock>{}}, command);
#include <type_traits>

namespace quolla {

template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Takes the listed alternatives and does nothing with them.
template <class... Alternatives> struct Ignore {
  template <class T>
  requires(std::is_same_v<std::remove_cvref_t<T>, Alternatives> || ...) void operator()(T&&) const {}
};

}  // namespace quolla
