// Encoding and decoding of the peer messages: exact bytes, round trips, every decode error,
// map order and the size limit; encoding by parts, pictures sharing their buffer, size hints.
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/protocol/hex.hpp"
#include "quolla-core/net/offer_limit.hpp"
#include "quolla-core/net/protocol.hpp"

namespace quolla::protocol {
namespace {

using test::hex;

// A failed encoding is reported and yields empty bytes, so the test goes on to its other checks.
Bytes encode(const WireMsg& msg) {
  auto bytes = encode_msg(msg);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
  return bytes.value_or(Bytes{});
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A message paired with the fixed bytes it must encode to, written as hex text.
struct Golden {
  const char* name;
  WireMsg msg;
  const char* bytes;
};

TEST(Codec, EncodesExactBytes) {
  const Golden cases[] = {
      {"Leave", Leave{}, "07"},
      {"TakeBack", TakeBack{}, "0D"},
      {"UnpairNotice", UnpairNotice{}, "15"},
      {"Ping 300", Ping{300}, "04 FB 2C 01"},
      {"Pong above 2^32", Pong{0x100000000}, "05 FD 00 00 00 00 01 00 00 00"},
      {"Key", Key{0x00070004, true, false}, "0C FC 04 00 07 00 01 00"},
      {"Button", Button{MouseButton::right, true}, "0A 01 01"},
      {"PointerTo", PointerTo{100.0, 50.5}, "08 00 00 00 00 00 00 59 40 00 00 00 00 00 40 49 40"},
      {"Answer", Answer{7, true}, "10 07 01"},
      {"Cancel", Cancel{7, "cancelled"}, "13 07 09 63 61 6E 63 65 6C 6C 65 64"},
      {"Enter", Enter{0, 1.0, {0x700E1}, true},
       "06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 3F 01 FC E1 00 07 00 01 01"},
      {"Offer, modified -3600", Offer{1, TransferKind::files, {{"a", 5, -3600, false}}, 10},
       "0F 01 00 01 01 61 05 FB 1F 1C 00 0A"},
      {"Pairing Challenge", Pairing{Challenge{"B", Os::linux, {0x53, 0xAA}}}, "14 01 01 42 02 02 53 AA"},
      {"ClipContent", ClipContent{{Text{"hi"}, Image{{0x89}}}}, "0E 02 00 02 68 69 03 01 89"},
      {"Hello",
       Hello{"ab", "N", Os::linux, "1", 1, 24727, {{"s", "", 0, 0, 1.0, 2.0, 1.0, true}}, {3, "ab", {{"ab", {0, 1.0}}}}},
       "00 02 61 62 01 4E 02 01 31 01 FB 97 60"
       " 01 01 73 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
       " 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 F0 3F 01"
       " 03 02 61 62 01 02 61 62 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 3F"},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = encode(c.msg);
    EXPECT_EQ(bytes, hex(c.bytes));
    EXPECT_EQ(bytes.capacity(), bytes.size());  // allocated once, at the exact size
    // This decodes the fixed bytes, not the encoder's output, so each direction is checked against
    // the same text.
    auto decoded = decode_msg(hex(c.bytes));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.msg);
  }
}

TEST(Codec, EveryVariantRoundTrips) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The double made from these bits goes through the byte comparison below, so its exact bits must
  // survive.
  const double nan_payload = std::bit_cast<double>(std::uint64_t{0xFFF0000000000123});
  const Screen screen{"0", "Built-in Retina Display", -1920, 0.5, 1920, 1080, 2.0, true};
  const Layout layout{std::uint64_t{1} << 40, "a1b2c3d4e5f60718", {{"x", {-10, 20}}, {"y", {nan, inf}}}};
  // Holds every byte value from 0 to 255 once.
  Bytes all_bytes(256);
  for (std::size_t i = 0; i < all_bytes.size(); ++i) all_bytes[i] = static_cast<std::uint8_t>(i);

  // Each variant appears at least once, often with an empty or default-built case and one with
  // extreme values.
  const std::vector<WireMsg> samples = {
      Hello{"id", "Büro 🖥", Os::windows, "1.2.3", kProtocolVersion, 65535, {screen, {}}, layout},
      Hello{},
      Screens{{screen}},
      Screens{},
      LayoutUpdate{layout},
      LayoutUpdate{},
      Rename{"名前"},
      Rename{""},
      Ping{0},
      Ping{std::numeric_limits<std::uint64_t>::max()},
      Pong{0x100000000},
      Enter{nan, -inf, {0x700E1, 0x700E5, 0xFFFFFFFF}, true},
      Enter{inf, -0.0, {}, std::nullopt},
      Enter{1, 2, {}, false},
      Leave{},
      PointerTo{nan_payload, inf},
      PointerBy{-1.5, 1e300},
      Button{MouseButton::x2, false},
      Wheel{0.25, -3, true},
      Key{0xFFFFFFFF, true, true},
      TakeBack{},
      ClipContent{{Text{"hi"}, Html{"<b>x</b>"}, Rtf{""}, Image{all_bytes}}},
      ClipContent{},
      Offer{std::uint64_t{1} << 33,
            TransferKind::clipboard,
            {{"dir/a.txt", 5'000'000'000, -3600, true},
             {"", 0, std::numeric_limits<std::int64_t>::min(), false},
             {"b", 1, std::numeric_limits<std::int64_t>::max(), false}},
            std::numeric_limits<std::uint64_t>::max()},
      Offer{},
      Answer{std::numeric_limits<std::uint64_t>::max(), false},
      Chunk{5, 0xFFFFFFFF, all_bytes},
      Chunk{},
      FilesDone{1},
      Cancel{7, "cancelled"},
      Cancel{},
      Pairing{Request{"A", Os::macos}},
      Pairing{Challenge{"B", Os::linux, Bytes(33, 0x53)}},
      Pairing{Response{Bytes(33, 1), Bytes(32, 2)}},
      Pairing{Confirm{}},
      Pairing{Abort{"Pairing cancelled."}},
      UnpairNotice{},
  };

  std::set<std::uint8_t> tags;
  for (const WireMsg& msg : samples) {
    SCOPED_TRACE(std::string(msg_kind(msg)));
    // The tags are collected so that the last check can prove every variant of WireMsg was
    // sampled.
    tags.insert(msg_tag(msg));
    Bytes bytes = encode(msg);
    auto decoded = decode_msg(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(msg_tag(*decoded), msg_tag(msg));
    // NaN never equals itself, so those messages are compared through their bytes alone.
    if (msg == msg) {
      EXPECT_EQ(*decoded, msg);
    }
    // Encoding the decoded message must give the same bytes, and so must encoding a clone, which
    // covers NaN cases that == cannot.
    EXPECT_EQ(encode(*decoded), bytes);
    EXPECT_EQ(encode(clone_msg(msg)), bytes);
  }
  // The set has one entry per distinct tag, so this equals the number of variants only if no tag
  // is missing or shared.
  EXPECT_EQ(tags.size(), std::variant_size_v<WireMsg>);
}

// An offer of more entries, or more name bytes, than any receiver takes keeps only enough of them
// to be refused: its entries up to the first past the limit. Those past it are still read as
// strictly as the others.
TEST(Codec, AnOfferKeepsNoMoreThanItTakesToRefuseIt) {
  struct Case {
    const char* what;
    std::string name;
    // For the 4096-byte names this is kMaxOfferNameBytes / 4096 entries.
    std::size_t within;  // entries of that name the limit holds
  };
  const Case cases[] = {
      {"entries", "a", kMaxOfferEntries},
      {"name bytes", std::string(4096, 'n'), kMaxOfferNameBytes / 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Builds an offer 10 entries past the limit whose last entry is renamed, so a kept "last"
    // would show the cut failed.
    Offer offer{1, TransferKind::files, std::vector<OfferFile>(c.within + 10, OfferFile{c.name, 0, 0, false}), 0};
    offer.files.back().path = "last";
    auto decoded = decode_msg(*encode_msg(offer));
    ASSERT_TRUE(decoded);
    const auto& files = std::get<Offer>(*decoded).files;
    // Decoding keeps the entries within the limit plus the first one past it, and that extra entry
    // is enough to refuse the offer.
    ASSERT_EQ(files.size(), c.within + 1);
    EXPECT_EQ(files.back().path, c.name);
    // Invalid UTF-8 in an entry beyond the cut still fails the whole decode.
    offer.files.back().path = "\xFF";
    EXPECT_FALSE(decode_msg(*encode_msg(offer)));
    // With exactly within + 1 entries nothing is cut, so the decoded offer equals the one that was
    // sent.
    offer.files.resize(c.within + 1);
    auto whole = decode_msg(*encode_msg(offer));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole == WireMsg(offer));
  }
}

TEST(Codec, KindNamesFollowTags) {
  EXPECT_EQ(msg_kind(Hello{}), "Hello");
  EXPECT_EQ(msg_kind(ClipContent{}), "ClipContent");
  EXPECT_EQ(msg_kind(UnpairNotice{}), "UnpairNotice");
  // DecodeErrors refuses tag 22, so 21 is the last tag.
  EXPECT_EQ(msg_tag(UnpairNotice{}), 21);
}

// An integer written wider than it needs to be still decodes to its value, the tag included.
TEST(Codec, AcceptsLongIntegerForms) {
  struct Case {
    const char* bytes;
    WireMsg msg;
  };
  const Case cases[] = {
      {"FB 04 00 FB 2C 01", Ping{300}},            // tag in the 2-byte form
      {"04 FB 05 00", Ping{5}},                    // 5 fits one byte
      {"04 FD 05 00 00 00 00 00 00 00", Ping{5}},  // and in the 8-byte form
      {"0A FC 01 00 00 00 01", Button{MouseButton::right, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto decoded = decode_msg(hex(c.bytes));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.msg);
  }
}

TEST(Codec, DecodeErrors) {
  const std::string zeros16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Each expected message is compared word for word. Tags run from 0 to 21, and a tag read in the
  // widest form is checked as a u32 before the enum bound. A huge map count is refused only on
  // reaching the end of the input.
  const Case cases[] = {
      {"empty input", "", "unexpected end of input"},
      {"tag 22", "16", "enum index 22 out of range (bound 22)"},
      {"tag 255 wide", "FB FF 00", "enum index 255 out of range (bound 22)"},
      {"tag above u32", "FD 00 00 00 00 01 00 00 00", "u32 value 4294967296 out of range"},
      {"left-over byte", "07 00", "trailing bytes after message"},
      {"marker 254", "04 FE", "invalid variable-length integer marker 254"},
      {"marker 255 as a length", "03 FF", "invalid variable-length integer marker 255"},
      {"inside an integer", "04 FB 2C", "unexpected end of input"},
      {"inside a float", "08 00 00 00", "unexpected end of input"},
      {"missing bool", "0A 01", "unexpected end of input"},
      {"bool 2", "0A 01 02", "invalid bool byte 2"},
      {"option marker 2", "06 " + zeros16 + "00 02", "invalid option marker 2"},
      {"missing option marker", "06 " + zeros16 + "00", "unexpected end of input"},
      {"u16 70000", "00 00 00 00 00 00 FC 70 11 01 00", "u16 value 70000 out of range"},
      {"u32 2^32", "0C FD 00 00 00 00 01 00 00 00 00 00", "u32 value 4294967296 out of range"},
      {"MouseButton 5", "0A 05 01", "enum index 5 out of range (bound 5)"},
      {"ClipItem 4", "0E 01 04", "enum index 4 out of range (bound 4)"},
      {"Os 3", "14 00 00 03", "enum index 3 out of range (bound 3)"},
      {"PairMsg 5", "14 05", "enum index 5 out of range (bound 5)"},
      {"TransferKind 2", "0F 01 02", "enum index 2 out of range (bound 2)"},
      {"string past the end", "03 0A 61 62 63", "unexpected end of input"},
      {"bytes past the end", "11 01 00 FC 00 00 00 01 AA", "unexpected end of input"},
      {"4e9 keys", "06 " + zeros16 + "FC 00 28 6B EE 01 02", "unexpected end of input"},
      {"bad utf-8", "03 02 C3 28", "invalid utf-8 string"},
      {"utf-16 surrogate", "03 03 ED A0 80", "invalid utf-8 string"},
      {"overlong utf-8", "03 02 C0 AF", "invalid utf-8 string"},
      {"bad utf-8 in a map key", "02 00 00 01 01 FF", "invalid utf-8 string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_msg(hex(c.bytes));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

TEST(Codec, RepeatedPositionKeepsTheLaterOne) {
  const Bytes first = hex("00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F0 3F");   // 1, 1
  const Bytes second = hex("00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 40");  // 2, 2
  // The map count says two entries, and the key "a" appears twice.
  auto decoded = decode_msg(concat({hex("02 05 00 02 01 61"), first, hex("01 61"), second}));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  const auto& layout = std::get<LayoutUpdate>(*decoded).layout;
  EXPECT_EQ(layout.positions, (std::map<std::string, Pos>{{"a", {2, 2}}}));
  // Re-encoding writes a single entry holding the later position.
  EXPECT_EQ(encode(*decoded), concat({hex("02 05 00 01 01 61"), second}));
}

TEST(Codec, PositionsAreWrittenInByteOrder) {
  const Bytes origin(16, 0);
  Layout layout;
  // The ids are inserted out of order, and the encoding must come out sorted, with a prefix before
  // its extensions: a, ab, b, then é.
  for (const char* id : {"b", "\xC3\xA9", "a", "ab"}) layout.positions[id] = {};
  // "é" (C3 A9) sorts after every ASCII id: keys compare as unsigned bytes.
  EXPECT_EQ(encode(LayoutUpdate{layout}), concat({hex("02 00 00 04 01 61"), origin, hex("02 61 62"), origin,
                                                  hex("01 62"), origin, hex("02 C3 A9"), origin}));
}

TEST(Codec, SizeLimitIsInclusive) {
  const std::string limit_error = "message exceeds the 100663296-byte limit";
  // Tag, id and file take a byte each; a data length of 2^16 or more takes five.
  const std::size_t header = 1 + 1 + 1 + 5;
  // One byte over kMaxMessageSize is refused with the limit error.
  WireMsg chunk = Chunk{0, 0, Bytes(kMaxMessageSize - header + 1)};
  auto encoded = encode_msg(chunk);
  ASSERT_FALSE(encoded.has_value());
  EXPECT_EQ(encoded.error().message, limit_error);

  // One byte less makes the encoding exactly kMaxMessageSize long, so it is accepted.
  std::get<Chunk>(chunk).data.pop_back();
  encoded = encode_msg(chunk);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
  EXPECT_EQ(encoded->size(), kMaxMessageSize);
}

// A picture beside text, large enough to go in fragments.
WireMsg large_clip() {
  Bytes png(200'000);
  // Multiplying by 7 and keeping the low byte varies the content, so a fragment placed at the
  // wrong offset shows up as a mismatch.
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i * 7);
  return ClipContent{{Text{"caption"}, Image{std::move(png)}}};
}

TEST(Codec, PartsPutTogetherAreTheEncoding) {
  const WireMsg samples[] = {large_clip(), Ping{12345}, Hello{"id", "name", Os::linux, "1", 1, 9, {}, {}}};
  for (const auto& msg : samples) {
    const Bytes whole = encode(msg);
    // Each message is rebuilt from parts: single bytes, 7-byte pieces, pieces of 65518 bytes, and
    // one piece holding the whole encoding.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65518}, whole.size()}) {
      Bytes joined(whole.size());
      // encode_part fills the given slice starting at offset at, and the last piece is cut to what
      // remains.
      for (std::size_t at = 0; at < whole.size(); at += piece)
        encode_part(msg, at, std::span(joined).subspan(at, std::min(piece, whole.size() - at)));
      EXPECT_EQ(joined, whole) << msg_kind(msg) << " in pieces of " << piece;
    }
  }
}

TEST(Codec, TrailingBytesEndTheEncodingWhereTheyLie) {
  const WireMsg chunk = Chunk{7, 300, Bytes(1000, 0x42)};
  const Bytes whole = encode(chunk);
  const auto tail = trailing_bytes(chunk);
  // The tail points into the chunk's own data, not into a copy of it.
  EXPECT_EQ(tail.data(), std::get<Chunk>(chunk).data.data());
  ASSERT_LT(tail.size(), whole.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.end() - std::ptrdiff_t(tail.size())));
  // A clip message gets an empty tail.
  EXPECT_TRUE(trailing_bytes(large_clip()).empty());
}

TEST(Codec, APictureSharesTheBufferItArrivedIn) {
  auto buffer = std::make_shared<const Bytes>(encode(large_clip()));
  const auto inside = [&](const SharedBytes& b) {
    return b.data() >= buffer->data() && b.data() + b.size() <= buffer->data() + buffer->size();
  };

  // With its owner passed as the second argument, the decoded picture can point into the buffer
  // instead of copying out of it.
  auto shared = decode_msg(*buffer, buffer);
  ASSERT_TRUE(shared.has_value()) << shared.error().message;
  EXPECT_EQ(*shared, large_clip());
  const auto& png = std::get<Image>(std::get<ClipContent>(*shared).items[1]).png;
  EXPECT_TRUE(inside(png));

  // Decoded from bytes alone, the picture is its own copy.
  auto copied = decode_msg(*buffer);
  ASSERT_TRUE(copied.has_value());
  EXPECT_FALSE(inside(std::get<Image>(std::get<ClipContent>(*copied).items[1]).png));

  // The shared picture keeps the buffer for as long as it is held.
  buffer.reset();
  EXPECT_EQ(*shared, large_clip());
}

TEST(Codec, SizeHintFromTheFirstBytes) {
  const Bytes whole = encode(large_clip());
  // Tag, count, Text, "caption" (8 bytes), Image, then the picture's length in five bytes.
  const std::size_t picture_length_ends = 1 + 1 + 1 + 8 + 1 + 5;
  struct Case {
    std::size_t prefix;
    std::size_t hint;
  };
  // Once the picture's length has been read in full, the hint is the whole message size. With one
  // byte fewer, the hint reaches only one byte past the prefix. A 4-byte prefix gives 11, and a
  // 1-byte prefix gives 2.
  for (const auto& c : {Case{65518, whole.size()}, Case{picture_length_ends, whole.size()},
                        Case{picture_length_ends - 1, picture_length_ends}, Case{4, 4 + 7}, Case{1, 2}}) {
    EXPECT_EQ(size_hint(std::span(whole).first(c.prefix)), c.hint) << "prefix " << c.prefix;
  }
  // Nonsense promises nothing beyond itself; a huge length stops just past the message limit.
  EXPECT_EQ(size_hint(hex("FF 00 00")), 3u);
  EXPECT_EQ(size_hint(hex("11 00 00 FD FF FF FF FF FF FF FF FF")), kMaxMessageSize + 1);
}

}  // namespace
}  // namespace quolla::protocol
