#pragma once
// Thin wrappers over libsodium for the primitives the core shares: SHA-256, strict Base64,
// the system's random source, constant-time comparison and wiping of secrets.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quolla-core/result.hpp"

namespace quolla::crypto {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

// Initialises libsodium once per process. Modules that call libsodium directly call it before
// their first use.
void ensure_sodium();

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// SHA-256 over the concatenation of the parts.
Digest sha256(std::initializer_list<std::span<const std::uint8_t>> parts);

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> data);
// Strict: the standard alphabet only, no blanks, padding present and correct, and the bits of
// the last character that carry no data zero.
Result<Bytes> base64_decode(std::string_view text);

// Fills out from the operating system's random source; fails rather than aborts.
Result<void> random_bytes(std::span<std::uint8_t> out);

// True when both have the same length and the same bytes; the time taken depends only on the
// length, never on where the bytes differ.
bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Overwrites memory that held a secret, in a way the compiler cannot drop. A string is wiped
// over its whole capacity: a short one keeps its characters inside the object itself.
void wipe(std::span<std::uint8_t> secret);
void wipe(std::string& secret);

// Text that is wiped when it goes away or is replaced, and whose moved-from husk is wiped too.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(SecretText&& o) noexcept : text_(std::move(o.text_)) { wipe(o.text_); }
  SecretText& operator=(SecretText&& o) noexcept {
    if (this != &o) {
      wipe(text_);
      text_ = std::move(o.text_);
      wipe(o.text_);
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(text_); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// Bytes that are wiped when they go away.
template <std::size_t N> struct SecretArray {
  std::array<std::uint8_t, N> bytes{};
  SecretArray() = default;
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  ~SecretArray() { wipe(bytes); }
  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
};

}  // namespace quolla::crypto
