#pragma once
// The one result type of the core: a value or a display text. Failures travel as the text the
// user sees (the top-level message only, no chain of causes).
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace quolla {

struct Error {
  std::string message;
};

template <class T = void> using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error{std::move(message)}); }

// An operating-system error as the user sees it: the system's message and its code.
Error os_error(int code);
// os_error of the calling thread's last error.
Error last_os_error();

}  // namespace quolla
