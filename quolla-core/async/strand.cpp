#include "quolla-core/async/strand.hpp"

#include <cstdlib>

namespace quolla::net {

IoStrand make_io_strand(const asio::any_io_executor& executor) {
  if (const auto* io = executor.target<asio::io_context::executor_type>()) return asio::make_strand(*io);
  if (const auto* strand = executor.target<IoStrand>()) return asio::make_strand(strand->get_inner_executor());
  std::abort();  // a network task given another kind of executor: a programming error
}

}  // namespace quolla::net
