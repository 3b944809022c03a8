// Reads arbitrary text as one of the stored documents (the first byte picks which: settings,
// trust store, layout, identity). Whatever reads must be written and read back to the same
// value, and writing that again must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/config/trust_store.hpp"

using namespace quolla;

namespace {

// Read, write, read again: the same value and the same text.
template <class T, class Read, class Write> void round_trip(std::string_view text, Read read, Write write) {
  Result<T> first = read(text);
  if (!first) return;
  const std::string written = write(*first);
  Result<T> again = read(written);
  if (!again) std::abort();
  if (write(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: round_trip<config::Settings>(text, config::read_settings_json, config::serialize_settings); break;
    case 1: round_trip<TrustStore>(text, read_trust_store_json, trust_store_json); break;
    case 2: round_trip<Layout>(text, read_layout_json, layout_json); break;
    case 3: round_trip<StoredIdentity>(text, read_identity_json, identity_json); break;
  }
  return 0;
}
