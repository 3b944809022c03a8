/*
 * Opens a dedicated XCB connection, checks that the server speaks XInput 2, and asks for raw key,
 * button and motion events of all master devices on the chosen screen's root window. The hook
 * thread polls fd() and calls read(), which keeps only this extension's raw events and turns each
 * into a RawInput through parse, dropping a motion event whose valuator data would run past the
 * event's length.
 */
#include "quolla-core/platform/x11/raw_events.hpp"

#include <bit>
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <fmt/format.h>

namespace quolla::x11 {
namespace {

// The event types as the hooks know them from Xlib's XInput2 header.
static_assert(XCB_INPUT_RAW_KEY_PRESS == 13 && XCB_INPUT_RAW_KEY_RELEASE == 14 && XCB_INPUT_RAW_BUTTON_PRESS == 15 &&
              XCB_INPUT_RAW_BUTTON_RELEASE == 16 && XCB_INPUT_RAW_MOTION == 17);

// XInput2 valuators are 32.32 fixed point, a signed integral part plus frac over 2^32: integral 3
// with frac 2^31 gives 3.5, integral -1 with frac 2^31 gives -0.5.
double value_of(const xcb_input_fp3232_t& v) { return double(v.integral) + double(v.frac) / 4294967296.0; }

// libxcb mallocs its replies and events and leaves freeing them to the caller; this deleter lets
// unique_ptr do it on every return path.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// The key and button events have the layout of the motion event, the key code or button in
// `detail`; the first two valuators are the motion's x and y.
std::optional<RawInput> parse(const xcb_input_raw_button_press_event_t& e) {
  RawInput in{e.event_type, int(e.detail), e.sourceid, {}};
  if (e.event_type != XCB_INPUT_RAW_MOTION) return in;
  const std::uint32_t* mask = xcb_input_raw_button_press_valuator_mask(&e);
  std::size_t set = 0;
  // Values are packed only for valuators whose mask bit is set, so the set bits tell how many
  // follow.
  for (unsigned word = 0; word < e.valuators_len; ++word) set += std::popcount(mask[word]);
  // The mask, then the values and their unaccelerated twins: all within what the server sent.
  if (std::size_t(e.valuators_len) * 4 + set * 16 > std::size_t(e.length) * 4) return std::nullopt;
  const xcb_input_fp3232_t* value = xcb_input_raw_button_press_axisvalues(&e);
  // Values come in mask-bit order, so the pointer moves only past set bits: with mask[0] = 0b10
  // the first value is y and x stays 0. The valuators_len guard keeps an event with no mask words
  // from reading mask[0].
  for (unsigned axis = 0; axis < 2 && axis < e.valuators_len * 32u; ++axis) {
    if (!(mask[0] & (1u << axis))) continue;
    (axis == 0 ? in.moved.x : in.moved.y) = value_of(*value++);
  }
  return in;
}

}  // namespace

void RawEventReader::Close::operator()(xcb_connection_t* c) const { xcb_disconnect(c); }

Result<RawEventReader> RawEventReader::open(const std::string& display_name) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
  // Wrapped at once so that xcb_disconnect runs on every failure below; xcb_connect returns a
  // connection object even when it fails.
  RawEventReader reader(c, 0);
  if (xcb_connection_has_error(c))
    return fail(fmt::format("couldn't open the X display \"{}\"", display_name.empty() ? "$DISPLAY" : display_name));
  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
  Reply<xcb_input_xi_query_version_reply_t> version(
      xi && xi->present ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr) : nullptr);
  if (!version || version->major_version < 2)
    return fail("the X server has no XInput 2, which reading the keyboard and mouse needs");
  reader.opcode_ = xi->major_opcode;

  auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && roots.rem > 0; ++i) xcb_screen_next(&roots);
  if (roots.rem == 0) return fail("the X display has no such screen");
  // A mask header followed directly by its one 32-bit word of event bits, the layout the request
  // expects for a mask length of 1.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  // The checked request waits for the server's answer, so a refusal shows up here rather than as a
  // stray error event later.
  Reply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_input_xi_select_events_checked(c, roots.data->root, 1, &mask.head)));
  if (error) return fail("the X server refused to report the keyboard and mouse");
  return reader;
}

int RawEventReader::fd() const { return xcb_get_file_descriptor(conn_.get()); }

bool RawEventReader::read(std::vector<RawInput>& out) {
  xcb_connection_t* c = conn_.get();
  // The one read; the rest were read along with it, or by earlier reads.
  for (Reply<xcb_generic_event_t> ev(xcb_poll_for_event(c)); ev; ev.reset(xcb_poll_for_queued_event(c))) {
    // Masking off the top bit, which marks an event sent by another client, lets the checks below
    // judge every event by its type alone.
    if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) continue;
    const auto& ge = *reinterpret_cast<const xcb_ge_generic_event_t*>(ev.get());
    if (ge.extension != opcode_ || ge.event_type < XCB_INPUT_RAW_KEY_PRESS || ge.event_type > XCB_INPUT_RAW_MOTION)
      continue;
    if (auto in = parse(*reinterpret_cast<const xcb_input_raw_button_press_event_t*>(ev.get()))) out.push_back(*in);
  }
  return !xcb_connection_has_error(c);
}

}  // namespace quolla::x11
