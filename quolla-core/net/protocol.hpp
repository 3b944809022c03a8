#pragma once
// The messages two computers exchange over a session, and their binary form.
//
// A message is its variant tag followed by its fields in the order they are declared here, with
// nothing between them. The value encodings (variable-length integers, zigzag, little-endian
// floats, length-prefixed strings and lists) are described in protocol.cpp. A message carries no
// length and no version byte; its length comes from the session framing and the only version
// marker is `Hello::protocol`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quolla-core/config/layout.hpp"
#include "quolla-core/device.hpp"
#include "quolla-core/mouse_button.hpp"
#include "quolla-core/result.hpp"
#include "quolla-core/shared_bytes.hpp"

namespace quolla::protocol {

using Bytes = std::vector<std::uint8_t>;

// The largest encoded message, 96 MiB. The session reader refuses to reassemble longer ones.
inline constexpr std::size_t kMaxMessageSize = 0x6000000;
// The message-set version this build speaks, sent in `Hello`.
inline constexpr std::uint32_t kProtocolVersion = 1;

using MouseButton = quolla::MouseButton;

enum class TransferKind : std::uint8_t {
  files,      // files a user chose to send
  clipboard,  // files copied to the clipboard
};

// One offered entry: a file, or a folder to create (empty ones included), which carries no data.
struct OfferFile {
  std::string path;           // relative, with "/" separators
  std::uint64_t size = 0;     // bytes; 0 for a folder
  std::int64_t modified = 0;  // seconds since 1970, 0 for earlier times
  bool is_dir = false;
  bool operator==(const OfferFile&) const = default;
};

// One clipboard representation.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Html {
  std::string html;
  bool operator==(const Html&) const = default;
};
struct Rtf {
  std::string rtf;
  bool operator==(const Rtf&) const = default;
};
struct Image {
  SharedBytes png;  // a complete PNG file, shared with the clipboard snapshot it came from
  bool operator==(const Image&) const = default;
};
using ClipItem = std::variant<Text, Html, Rtf, Image>;

// One step of a pairing exchange. `pake` is a SPAKE2 message and `confirm` a key-confirmation
// tag; on the wire both are byte strings of any length.
struct Request {  // the initiator asks to pair and introduces itself
  std::string name;
  Os os{};
  bool operator==(const Request&) const = default;
};
struct Challenge {  // the responder introduces itself and sends its SPAKE2 message
  std::string name;
  Os os{};
  Bytes pake;
  bool operator==(const Challenge&) const = default;
};
struct Response {  // the initiator's SPAKE2 message and confirmation tag
  Bytes pake;
  Bytes confirm;
  bool operator==(const Response&) const = default;
};
struct Confirm {  // the responder's confirmation tag
  Bytes confirm;
  bool operator==(const Confirm&) const = default;
};
struct Abort {  // the pairing ends
  std::string reason;
  bool operator==(const Abort&) const = default;
};
using PairMsg = std::variant<Request, Challenge, Response, Confirm, Abort>;

// The peer messages, in tag order (the variant index is the tag).

// First message on a trusted session.
struct Hello {
  std::string id;  // device id
  std::string name;
  Os os{};
  std::string version;  // application version
  std::uint32_t protocol = kProtocolVersion;
  std::uint16_t port = 0;  // listening TCP port
  std::vector<Screen> screens;
  Layout layout;  // the sender's copy of the arrangement
  bool operator==(const Hello&) const = default;
};
struct Screens {  // the sender's displays changed
  std::vector<Screen> screens;
  bool operator==(const Screens&) const = default;
};
struct LayoutUpdate {  // the arrangement changed
  Layout layout;
  bool operator==(const LayoutUpdate&) const = default;
};
struct Rename {  // the sender's device name changed
  std::string name;
  bool operator==(const Rename&) const = default;
};
struct Ping {                 // heartbeat
  std::uint64_t time_ms = 0;  // sender's wall clock, milliseconds since 1970
  bool operator==(const Ping&) const = default;
};
struct Pong {                 // answer to a Ping
  std::uint64_t time_ms = 0;  // the Ping's value, unchanged
  bool operator==(const Pong&) const = default;
};
// Control passes to the receiver.
struct Enter {
  double x = 0;  // pointer position in the receiver's desktop pixels
  double y = 0;
  std::vector<std::uint32_t> keys;  // HID usages of the modifiers held at the switch
  std::optional<bool> caps_lock;    // absent when caps lock is not synchronised
  bool operator==(const Enter&) const = default;
};
struct Leave {  // the controller gives up control of the receiver
  bool operator==(const Leave&) const = default;
};
struct PointerTo {  // absolute position in the receiver's desktop pixels
  double x = 0;
  double y = 0;
  bool operator==(const PointerTo&) const = default;
};
struct PointerBy {  // relative motion in pixels
  double dx = 0;
  double dy = 0;
  bool operator==(const PointerBy&) const = default;
};
struct Button {
  MouseButton button{};
  bool pressed = false;
  bool operator==(const Button&) const = default;
};
struct Wheel {
  double dx = 0;  // in steps; 1.0 is one 120-unit wheel step
  double dy = 0;
  bool fine = false;  // the motion was not a whole number of steps
  bool operator==(const Wheel&) const = default;
};
struct Key {
  std::uint32_t usage = 0;  // HID usage page << 16 | usage id
  bool pressed = false;
  bool repeat = false;
  bool operator==(const Key&) const = default;
};
struct TakeBack {  // the controlled side took control back
  bool operator==(const TakeBack&) const = default;
};
struct ClipContent {
  std::vector<ClipItem> items;
  bool operator==(const ClipContent&) const = default;
};
struct Offer {           // offer of a file transfer
  std::uint64_t id = 0;  // chosen by the sender
  TransferKind kind{};
  std::vector<OfferFile> files;
  std::uint64_t total = 0;  // bytes
  bool operator==(const Offer&) const = default;
};
struct Answer {  // the receiver accepts or declines offer `id`
  std::uint64_t id = 0;
  bool accept = false;
  bool operator==(const Answer&) const = default;
};
struct Chunk {  // the next piece of file number `file` (index into the offer's files)
  std::uint64_t id = 0;
  std::uint32_t file = 0;
  Bytes data;
  bool operator==(const Chunk&) const = default;
};
struct FilesDone {  // all data of transfer `id` has been sent
  std::uint64_t id = 0;
  bool operator==(const FilesDone&) const = default;
};
// The one Cancel reason that means the transfer was cancelled on purpose; any other is a failure.
inline constexpr char kCancelledReason[] = "cancelled";
struct Cancel {  // transfer `id` ends; kCancelledReason when it was cancelled, else why it failed
  std::uint64_t id = 0;
  std::string reason;
  bool operator==(const Cancel&) const = default;
};
struct Pairing {
  PairMsg msg;
  bool operator==(const Pairing&) const = default;
};
struct UnpairNotice {  // the sender has forgotten this computer
  bool operator==(const UnpairNotice&) const = default;
};

using WireMsg =
    std::variant<Hello, Screens, LayoutUpdate, Rename, Ping, Pong, Enter, Leave, PointerTo, PointerBy, Button, Wheel,
                 Key, TakeBack, ClipContent, Offer, Answer, Chunk, FilesDone, Cancel, Pairing, UnpairNotice>;

inline std::uint8_t msg_tag(const WireMsg& msg) { return static_cast<std::uint8_t>(msg.index()); }
// The variant's name ("ClipContent"), for logs.
std::string_view msg_kind(const WireMsg& msg);

// The message's bytes, allocated once at their exact size. Fails only when the encoding would
// exceed kMaxMessageSize.
Result<Bytes> encode_msg(const WireMsg& msg);
// The size encode_msg would give, without encoding; none over kMaxMessageSize.
std::optional<std::size_t> encoded_size(const WireMsg& msg);
// The bytes of msg's encoding from offset on, as many as fit out, written straight into it; a
// large message is sent piece by piece this way without ever being encoded whole. The caller
// knows from encoded_size that the message encodes and how long it is.
void encode_part(const WireMsg& msg, std::size_t offset, std::span<std::uint8_t> out);
// The bytes that end msg's encoding, where they lie in msg: a Chunk's data (none for other
// messages), so that a frame can be sealed from them without copying them into it.
std::span<const std::uint8_t> trailing_bytes(const WireMsg& msg);
// Appends the message's bytes to out, whose capacity is kept: for building a frame in place.
// size is what encoded_size gave for this message.
void encode_msg_into(const WireMsg& msg, std::size_t size, Bytes& out);
// Exactly one message from the whole of bytes; anything malformed or left over is an error.
// Never allocates on the strength of a count or length that the input cannot back. When bytes
// lie in a buffer of the caller's (a message reassembled from fragments), a picture in it stays
// there and shares the buffer rather than being copied.
Result<WireMsg> decode_msg(std::span<const std::uint8_t> bytes,
                           std::shared_ptr<const std::vector<std::uint8_t>> buffer = nullptr);
// How long a message that begins with prefix is at least: where the last field the prefix
// starts ends. Lets a reader of fragments make room for the whole message at once.
std::size_t size_hint(std::span<const std::uint8_t> prefix);
// A deep copy: the result shares nothing with msg.
WireMsg clone_msg(const WireMsg& msg);

}  // namespace quolla::protocol
