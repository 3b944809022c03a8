#pragma once
// Bytes that several owners read without copying them. A picture on the clipboard may be tens
// of megabytes: it goes from a clipboard read into each peer's message, and from a received
// message onto the clipboard, as one buffer. Never changed once made; copies share the buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quolla {

class SharedBytes {
 public:
  using Buffer = std::vector<std::uint8_t>;

  SharedBytes() = default;
  // Takes the bytes over (a copy when given an lvalue). Implicit: it stands for the vector.
  SharedBytes(Buffer bytes) : buffer_(std::make_shared<const Buffer>(std::move(bytes))), view_(*buffer_) {}
  SharedBytes(std::initializer_list<std::uint8_t> bytes) : SharedBytes(Buffer(bytes)) {}
  // A part of a buffer that others hold too; it lives as long as any of them keeps it.
  SharedBytes(std::shared_ptr<const Buffer> buffer, std::span<const std::uint8_t> part)
      : buffer_(std::move(buffer)), view_(part) {}
  SharedBytes(const SharedBytes&) = default;
  SharedBytes& operator=(const SharedBytes&) = default;
  // A moved-from value is empty, never a view of a buffer it no longer keeps.
  SharedBytes(SharedBytes&& other) noexcept
      : buffer_(std::move(other.buffer_)), view_(std::exchange(other.view_, {})) {}
  SharedBytes& operator=(SharedBytes&& other) noexcept {
    buffer_ = std::move(other.buffer_);
    view_ = std::exchange(other.view_, {});
    return *this;
  }

  const std::uint8_t* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  auto begin() const { return view_.begin(); }
  auto end() const { return view_.end(); }
  std::span<const std::uint8_t> span() const { return view_; }
  operator std::span<const std::uint8_t>() const { return view_; }
  Buffer to_vector() const { return Buffer(view_.begin(), view_.end()); }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return std::ranges::equal(a.view_, b.view_); }
  friend bool operator==(const SharedBytes& a, const Buffer& b) { return std::ranges::equal(a.view_, b); }

 private:
  std::shared_ptr<const Buffer> buffer_;
  std::span<const std::uint8_t> view_;
};

}  // namespace quolla
