#pragma once
// Strands straight on the io_context, rather than on a type-erased executor: posting through a
// strand over any_io_executor wraps and allocates on every hand-over, one on the concrete
// executor does not.
#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace quolla::net {

using IoStrand = asio::strand<asio::io_context::executor_type>;

// A new strand on the io_context that executor runs on (every network task runs on one).
IoStrand make_io_strand(const asio::any_io_executor& executor);

}  // namespace quolla::net
