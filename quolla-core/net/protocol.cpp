// The binary form of the peer messages.
//
// Values:
// - unsigned integers, lengths and counts: a value up to 250 is one byte; otherwise the marker
//   251, 252 or 253 followed by 2, 4 or 8 little-endian bytes. The encoder writes the shortest
//   form; the decoder accepts any form and then narrows to the field's width.
// - i64: zigzag-mapped, then as an unsigned integer.
// - f64: the 8 IEEE 754 bytes, little-endian; every bit pattern passes unchanged.
// - bool: one byte, 0 or 1.
// - string: byte length, then UTF-8 (checked on reading); byte string: length, then the bytes.
// - list: element count, then the elements; optional: 0, or 1 followed by the value.
// - enum and variant: the index as a u32, then the alternative's fields.
// - map: entry count, then key and value pairs in ascending byte order of the keys; on reading a
//   repeated key keeps the later value.
// - record: its fields in order, nothing between them.
#include "quolla-core/net/protocol.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "quolla-core/net/offer_limit.hpp"
#include "quolla-core/text.hpp"

namespace quolla::protocol {
namespace {

// The most a decoder reserves for a list before its elements arrive; a longer list grows as its
// elements are actually read, so a hostile count cannot claim memory the input does not back.
constexpr std::size_t kMaxReserveBytes = std::size_t{1} << 20;

// Each record's fields in wire order. The one description serves the size pass, the write pass
// and the reader; R is the record, const when encoding.
template <class T> struct Fields;

template <> struct Fields<Screen> {
  template <class R, class F> static bool visit(R& r, F&& f) {
    return f(r.id, r.name, r.x, r.y, r.width, r.height, r.scale, r.primary);
  }
};
template <> struct Fields<Pos> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.x, r.y); }
};
template <> struct Fields<Layout> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.rev, r.author, r.positions); }
};
template <> struct Fields<OfferFile> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.path, r.size, r.modified, r.is_dir); }
};

template <> struct Fields<Text> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.text); }
};
template <> struct Fields<Html> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.html); }
};
template <> struct Fields<Rtf> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.rtf); }
};
template <> struct Fields<Image> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.png); }
};

template <> struct Fields<Request> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.name, r.os); }
};
template <> struct Fields<Challenge> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.name, r.os, r.pake); }
};
template <> struct Fields<Response> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.pake, r.confirm); }
};
template <> struct Fields<Confirm> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.confirm); }
};
template <> struct Fields<Abort> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.reason); }
};

template <> struct Fields<Hello> {
  template <class R, class F> static bool visit(R& r, F&& f) {
    return f(r.id, r.name, r.os, r.version, r.protocol, r.port, r.screens, r.layout);
  }
};
template <> struct Fields<Screens> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.screens); }
};
template <> struct Fields<LayoutUpdate> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.layout); }
};
template <> struct Fields<Rename> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.name); }
};
template <> struct Fields<Ping> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.time_ms); }
};
template <> struct Fields<Pong> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.time_ms); }
};
template <> struct Fields<Enter> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.x, r.y, r.keys, r.caps_lock); }
};
template <> struct Fields<Leave> {
  template <class R, class F> static bool visit(R&, F&& f) { return f(); }
};
template <> struct Fields<PointerTo> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.x, r.y); }
};
template <> struct Fields<PointerBy> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.dx, r.dy); }
};
template <> struct Fields<Button> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.button, r.pressed); }
};
template <> struct Fields<Wheel> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.dx, r.dy, r.fine); }
};
template <> struct Fields<Key> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.usage, r.pressed, r.repeat); }
};
template <> struct Fields<TakeBack> {
  template <class R, class F> static bool visit(R&, F&& f) { return f(); }
};
template <> struct Fields<ClipContent> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.items); }
};
template <> struct Fields<Offer> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.id, r.kind, r.files, r.total); }
};
template <> struct Fields<Answer> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.id, r.accept); }
};
template <> struct Fields<Chunk> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.id, r.file, r.data); }
};
template <> struct Fields<FilesDone> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.id); }
};
template <> struct Fields<Cancel> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.id, r.reason); }
};
template <> struct Fields<Pairing> {
  template <class R, class F> static bool visit(R& r, F&& f) { return f(r.msg); }
};
template <> struct Fields<UnpairNotice> {
  template <class R, class F> static bool visit(R&, F&& f) { return f(); }
};

template <class T>
concept WireRecord = requires {
  sizeof(Fields<T>);
};

// Number of values of each enumeration sent on the wire (one past its last enumerator).
template <class E> inline constexpr std::uint32_t kEnumBound = 0;
template <> inline constexpr std::uint32_t kEnumBound<Os> = static_cast<std::uint32_t>(Os::linux) + 1;
template <> inline constexpr std::uint32_t kEnumBound<MouseButton> = static_cast<std::uint32_t>(MouseButton::x2) + 1;
template <>
inline constexpr std::uint32_t kEnumBound<TransferKind> = static_cast<std::uint32_t>(TransferKind::clipboard) + 1;

template <class E>
concept WireEnum = std::is_enum_v<E> &&(kEnumBound<E> > 0);

void store_le(std::uint8_t* p, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t load_le(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

// Size pass: adds up the encoded size and stops as soon as it would pass the limit.
struct SizeSink {
  std::size_t total = 0;
  bool write(const void*, std::size_t n) {
    if (n > kMaxMessageSize - total) return false;
    total += n;
    return true;
  }
};

// Write pass: appends to a vector reserved at the size the size pass found.
struct ByteSink {
  Bytes& out;
  bool write(const void* data, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + n);
    return true;
  }
};

// Partial pass: copies the bytes of the encoding that fall in [from, from + out.size()) and stops
// the walk once past them.
struct WindowSink {
  std::size_t from;
  std::span<std::uint8_t> out;
  std::size_t pos = 0;  // of the next byte written, in the whole encoding
  bool write(const void* data, std::size_t n) {
    const std::size_t begin = std::max(pos, from);
    const std::size_t end = std::min(pos + n, from + out.size());
    if (begin < end)
      std::memcpy(out.data() + (begin - from), static_cast<const std::uint8_t*>(data) + (begin - pos), end - begin);
    pos += n;
    return pos < from + out.size();
  }
};

// One walk over a message for all passes. Every put returns false only when the sink refuses,
// which stops the walk at once.
template <class Sink> class Encoder {
 public:
  explicit Encoder(Sink& sink) : sink_(sink) {}

  bool put(std::uint64_t v) {
    std::uint8_t buf[9];
    std::size_t width = 0;
    if (v <= 250) {
      buf[0] = static_cast<std::uint8_t>(v);
    } else if (v <= 0xFFFF) {
      buf[0] = 251;
      width = 2;
    } else if (v <= 0xFFFFFFFF) {
      buf[0] = 252;
      width = 4;
    } else {
      buf[0] = 253;
      width = 8;
    }
    store_le(buf + 1, v, width);
    return sink_.write(buf, 1 + width);
  }
  bool put(std::uint32_t v) { return put(std::uint64_t{v}); }
  bool put(std::uint16_t v) { return put(std::uint64_t{v}); }
  bool put(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    return put((u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0));
  }
  bool put(double v) {
    std::uint8_t buf[8];
    store_le(buf, std::bit_cast<std::uint64_t>(v), 8);
    return sink_.write(buf, 8);
  }
  bool put(bool v) {
    std::uint8_t b = v ? 1 : 0;
    return sink_.write(&b, 1);
  }
  bool put(const std::string& s) { return put(std::uint64_t{s.size()}) && sink_.write(s.data(), s.size()); }
  bool put(const Bytes& b) { return put(std::uint64_t{b.size()}) && sink_.write(b.data(), b.size()); }
  bool put(const SharedBytes& b) { return put(std::uint64_t{b.size()}) && sink_.write(b.data(), b.size()); }
  template <class T> bool put(const std::vector<T>& list) {
    if (!put(std::uint64_t{list.size()})) return false;
    for (const T& item : list) {
      if (!put(item)) return false;
    }
    return true;
  }
  template <class T> bool put(const std::optional<T>& v) { return v ? put(true) && put(*v) : put(false); }
  // std::map iterates in ascending order of its keys, and std::string compares as unsigned
  // bytes, so the entries come out in byte order.
  template <class V> bool put(const std::map<std::string, V>& map) {
    if (!put(std::uint64_t{map.size()})) return false;
    for (const auto& [key, value] : map) {
      if (!put(key) || !put(value)) return false;
    }
    return true;
  }
  template <WireEnum E> bool put(E e) { return put(std::uint64_t{static_cast<std::uint32_t>(e)}); }
  template <class... T> bool put(const std::variant<T...>& v) {
    return put(std::uint64_t{v.index()}) &&
           std::visit([this](const auto& alternative) { return this->put(alternative); }, v);
  }
  template <WireRecord R> bool put(const R& record) {
    return Fields<R>::visit(record, [this](const auto&... field) { return (this->put(field) && ...); });
  }

 private:
  Sink& sink_;
};

// Reads values from a byte slice. Each get returns false on the first error, whose text is kept.
class Decoder {
 public:
  // With a buffer, in lies within it and shared byte strings are views of it. Sizing only walks
  // the fields: strings and byte strings are neither checked nor kept.
  Decoder(std::span<const std::uint8_t> in, std::shared_ptr<const Bytes> buffer, bool sizing = false)
      : in_(in), buffer_(std::move(buffer)), sizing_(sizing) {}

  const std::string& error() const { return error_; }
  // Where the field that ran past the end of the input would have ended.
  std::uint64_t wanted() const { return wanted_; }
  bool done() const { return pos_ == in_.size(); }

  // Lengths and counts are read at full width.
  bool get(std::uint64_t& v) {
    const std::uint8_t* p = nullptr;
    if (!take(1, p)) return false;
    std::size_t width = 0;
    switch (*p) {
      case 251: width = 2; break;
      case 252: width = 4; break;
      case 253: width = 8; break;
      case 254:
      case 255: return reject(fmt::format("invalid variable-length integer marker {}", *p));
      default: v = *p; return true;
    }
    if (!take(width, p)) return false;
    v = load_le(p, width);
    return true;
  }
  bool get(std::uint32_t& v) { return get_narrow(v, "u32"); }
  bool get(std::uint16_t& v) { return get_narrow(v, "u16"); }
  bool get(std::int64_t& v) {
    std::uint64_t u = 0;
    if (!get(u)) return false;
    v = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
    return true;
  }
  bool get(double& v) {
    const std::uint8_t* p = nullptr;
    if (!take(8, p)) return false;
    v = std::bit_cast<double>(load_le(p, 8));
    return true;
  }
  bool get(bool& v) {
    const std::uint8_t* p = nullptr;
    if (!take(1, p)) return false;
    if (*p > 1) return reject(fmt::format("invalid bool byte {}", *p));
    v = *p == 1;
    return true;
  }
  bool get(std::string& s) {
    std::span<const std::uint8_t> bytes;
    if (!get_length_prefixed(bytes)) return false;
    if (sizing_) return true;
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text::is_valid_utf8(view)) return reject("invalid utf-8 string");
    s.assign(view);
    return true;
  }
  bool get(Bytes& b) {
    std::span<const std::uint8_t> bytes;
    if (!get_length_prefixed(bytes)) return false;
    if (!sizing_) b.assign(bytes.begin(), bytes.end());
    return true;
  }
  bool get(SharedBytes& b) {
    std::span<const std::uint8_t> bytes;
    if (!get_length_prefixed(bytes)) return false;
    if (sizing_) return true;
    b = buffer_ ? SharedBytes(buffer_, bytes) : SharedBytes(Bytes(bytes.begin(), bytes.end()));
    return true;
  }
  template <class T> bool get(std::vector<T>& list) {
    std::uint64_t count = 0;
    if (!get(count)) return false;
    // Every element takes at least one byte of input.
    list.clear();
    list.reserve(std::min<std::uint64_t>({count, in_.size() - pos_, kMaxReserveBytes / sizeof(T)}));
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!get(list.emplace_back())) return false;
    }
    return true;
  }
  // An Offer keeps at most kMaxOfferEntries + 1 entries and names of just over
  // kMaxOfferNameBytes, enough to be refused: the others are read and checked, not kept, since an
  // entry of 4 bytes would take some 60 in memory, and copying 90 MB of names held up every
  // session for a fraction of a second.
  bool get(std::vector<OfferFile>& list) {
    std::uint64_t count = 0;
    if (!get(count)) return false;
    list.clear();
    list.reserve(std::min<std::uint64_t>({count, in_.size() - pos_, kMaxReserveBytes / sizeof(OfferFile)}));
    OfferFile past_the_limit;
    std::size_t name_bytes = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      const bool keep = list.size() <= kMaxOfferEntries && name_bytes <= kMaxOfferNameBytes;
      if (!get(keep ? list.emplace_back() : past_the_limit)) return false;
      if (keep) name_bytes += list.back().path.size();
    }
    return true;
  }
  template <class T> bool get(std::optional<T>& v) {
    const std::uint8_t* p = nullptr;
    if (!take(1, p)) return false;
    if (*p > 1) return reject(fmt::format("invalid option marker {}", *p));
    if (*p == 0) {
      v.reset();
      return true;
    }
    return get(v.emplace());
  }
  template <class V> bool get(std::map<std::string, V>& map) {
    std::uint64_t count = 0;
    if (!get(count)) return false;
    map.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string key;
      V value{};
      if (!get(key) || !get(value)) return false;
      map.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
  }
  template <WireEnum E> bool get(E& e) {
    std::uint32_t index = 0;
    if (!get_index(kEnumBound<E>, index)) return false;
    e = static_cast<E>(index);
    return true;
  }
  template <class... T> bool get(std::variant<T...>& v) {
    std::uint32_t index = 0;
    return get_index(sizeof...(T), index) && get_alternative(v, index, std::index_sequence_for<T...>{});
  }
  template <WireRecord R> bool get(R& record) {
    return Fields<R>::visit(record, [this](auto&... field) { return (this->get(field) && ...); });
  }

 private:
  bool reject(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool take(std::uint64_t n, const std::uint8_t*& p) {
    if (n > in_.size() - pos_) {
      wanted_ = n > std::numeric_limits<std::uint64_t>::max() - pos_ ? n : pos_ + n;
      return reject("unexpected end of input");
    }
    p = in_.data() + pos_;
    pos_ += n;
    return true;
  }

  // A length followed by that many bytes, checked against the input before anyone allocates.
  bool get_length_prefixed(std::span<const std::uint8_t>& bytes) {
    std::uint64_t len = 0;
    const std::uint8_t* p = nullptr;
    if (!get(len) || !take(len, p)) return false;
    bytes = {p, static_cast<std::size_t>(len)};
    return true;
  }

  template <class U> bool get_narrow(U& v, const char* type) {
    std::uint64_t wide = 0;
    if (!get(wide)) return false;
    if (wide > std::numeric_limits<U>::max()) {
      return reject(fmt::format("{} value {} out of range", type, wide));
    }
    v = static_cast<U>(wide);
    return true;
  }

  bool get_index(std::uint32_t bound, std::uint32_t& index) {
    if (!get(index)) return false;
    if (index >= bound) {
      return reject(fmt::format("enum index {} out of range (bound {})", index, bound));
    }
    return true;
  }

  // Switches v to alternative `index` (already checked against the bound) and reads its fields.
  template <class V, std::size_t... I> bool get_alternative(V& v, std::uint32_t index, std::index_sequence<I...>) {
    static constexpr bool (Decoder::*kReaders[])(V&) = {&Decoder::get_as<V, I>...};
    return (this->*kReaders[index])(v);
  }
  template <class V, std::size_t I> bool get_as(V& v) { return get(v.template emplace<I>()); }

  std::span<const std::uint8_t> in_;
  std::shared_ptr<const Bytes> buffer_;
  bool sizing_ = false;
  std::uint64_t wanted_ = 0;
  std::size_t pos_ = 0;
  std::string error_;
};

constexpr std::array<std::string_view, 22> kKindNames = {
    "Hello",     "Screens",   "LayoutUpdate", "Rename", "Ping",    "Pong",         "Enter",       "Leave",
    "PointerTo", "PointerBy", "Button",       "Wheel",  "Key",     "TakeBack",     "ClipContent", "Offer",
    "Answer",    "Chunk",     "FilesDone",    "Cancel", "Pairing", "UnpairNotice",
};
static_assert(kKindNames.size() == std::variant_size_v<WireMsg>);

}  // namespace

std::string_view msg_kind(const WireMsg& msg) { return kKindNames[msg.index()]; }

std::optional<std::size_t> encoded_size(const WireMsg& msg) {
  SizeSink size;
  if (!Encoder<SizeSink>(size).put(msg)) return std::nullopt;
  return size.total;
}

Result<Bytes> encode_msg(const WireMsg& msg) {
  SizeSink size;
  if (!Encoder<SizeSink>(size).put(msg)) {
    return fail(fmt::format("message exceeds the {}-byte limit", kMaxMessageSize));
  }
  Bytes out;
  out.reserve(size.total);
  ByteSink sink{out};
  Encoder<ByteSink>(sink).put(msg);  // within the limit, so it cannot fail
  return out;
}

void encode_part(const WireMsg& msg, std::size_t offset, std::span<std::uint8_t> out) {
  if (out.empty()) return;
  WindowSink sink{offset, out};
  Encoder<WindowSink>(sink).put(msg);
}

std::span<const std::uint8_t> trailing_bytes(const WireMsg& msg) {
  // The data is the last of a Chunk's fields.
  if (const auto* chunk = std::get_if<Chunk>(&msg)) return chunk->data;
  return {};
}

void encode_msg_into(const WireMsg& msg, std::size_t size, Bytes& out) {
  // Grows by doubling, so that a buffer filled message by message is not copied each time.
  if (out.capacity() - out.size() < size) out.reserve(std::max(out.size() + size, 2 * out.capacity()));
  ByteSink sink{out};
  Encoder<ByteSink>(sink).put(msg);  // within the limit, as its size was known
}

Result<WireMsg> decode_msg(std::span<const std::uint8_t> bytes, std::shared_ptr<const Bytes> buffer) {
  Decoder in(bytes, std::move(buffer));
  WireMsg msg;
  if (!in.get(msg)) return fail(in.error());
  if (!in.done()) return fail("trailing bytes after message");
  return msg;
}

std::size_t size_hint(std::span<const std::uint8_t> prefix) {
  Decoder in(prefix, nullptr, true);
  WireMsg msg;
  (void)in.get(msg);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(in.wanted(), prefix.size()), kMaxMessageSize + 1));
}

WireMsg clone_msg(const WireMsg& msg) { return msg; }

}  // namespace quolla::protocol
