/*
 * Gives the beacon its JSON record shape and turns beacons into discovery datagrams and back
 * through the shared JSON writer and reader; the written text is compacted, and oversized
 * datagrams are refused before parsing.
 */
#include "quolla-core/net/beacon.hpp"

#include "quolla-core/device_json.hpp"

namespace quolla::json {

template <> struct Record<net::Beacon> {
  static constexpr RecordShape shape{"struct Beacon", true};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("magic", r.magic);
    v("v", r.v);
    v("id", r.id);
    v("name", r.name);
    v("os", r.os);
    v("port", r.port);
    v("key", r.key);
    v("reply", r.reply);
  }
};

}  // namespace quolla::json

namespace quolla::net {

std::string write_beacon(const Beacon& b) { return json::compact(json::write(b)); }

Result<Beacon> read_beacon(std::string_view datagram) {
  // A datagram of exactly 2048 bytes is parsed; one of 2049 fails here without parsing.
  if (datagram.size() > kMaxBeaconBytes) return fail("datagram too long");
  return json::read_text<Beacon>(datagram);
}

}  // namespace quolla::net
