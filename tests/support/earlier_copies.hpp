#pragma once
// What becomes at start of the copies of peers' files that an earlier run left, with a real
// clipboard.
#include <memory>
#include <string>

#include "quolla-core/clipboard/backend.hpp"

namespace quolla::test {

// An engine starts on a clipboard that cannot be read, with copies an earlier run left in its
// clipboard folder: they all stay, as the clipboard may name them, and the log gives the reason
// the read failed (`reason` is part of it).
void check_earlier_copies_stay(std::shared_ptr<clipboard::ClipboardBackend> clipboard, const std::string& reason);

}  // namespace quolla::test
