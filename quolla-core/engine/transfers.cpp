// File transfers as far as the registry needs them; transfers themselves come with file sharing.
#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

void fail_peer_transfers(Engine&, const std::string&) {}

}  // namespace quolla::engine
