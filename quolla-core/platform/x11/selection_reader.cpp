#include "quolla-core/platform/x11/selection_reader.hpp"

#include <algorithm>
#include <cstring>

#include <X11/Xatom.h>
#include <fmt/format.h>

namespace quolla::x11 {
namespace {

// A property read whole (and deleted, which tells an incremental sender to go on).
struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;  // format 32 items are longs, as Xlib hands them out
  unsigned long items = 0;
};

// `name` says what the property holds, for the error.
Result<Property> take_property(const Connection& c, Window w, Atom property, std::size_t max_bytes,
                               const std::string& name) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // First only the size, so that too much is refused before anything is copied.
  if (XGetWindowProperty(c.get(), w, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data) !=
      Success)
    return fail(fmt::format("the X server did not hand over {}", name));
  if (data) XFree(data);
  if (after > max_bytes) {
    XDeleteProperty(c.get(), w, property);
    return fail(fmt::format("{} holds more than this computer takes", name));
  }
  data = nullptr;
  if (XGetWindowProperty(c.get(), w, property, 0, static_cast<long>((after + 3) / 4), True, AnyPropertyType, &type,
                         &format, &items, &after, &data) != Success)
    return fail(fmt::format("the X server did not hand over {}", name));
  Property p{type, format, {}, items};
  if (data) {
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    p.bytes.assign(reinterpret_cast<const char*>(data), items * unit);
    XFree(data);
  }
  return p;
}

}  // namespace

SelectionReader::SelectionReader(Connection connection, Deadline deadline, std::size_t max_bytes)
    : c_(std::move(connection)),
      window_(make_message_window(c_, PropertyChangeMask)),
      clipboard_(c_.atom("CLIPBOARD")),
      property_(c_.atom("QUOLLA_SELECTION")),
      incr_(c_.atom("INCR")),
      deadline_(deadline),
      max_bytes_(max_bytes) {}

SelectionReader::~SelectionReader() { XDestroyWindow(c_.get(), window_); }

bool SelectionReader::has_owner() const { return XGetSelectionOwner(c_.get(), clipboard_) != None; }

Deadline SelectionReader::next_wait() const {
  return std::min(deadline_, std::chrono::steady_clock::now() + kAnswerTimeout);
}

std::optional<Atom> SelectionReader::request(Atom target) {
  XDeleteProperty(c_.get(), window_, property_);
  XConvertSelection(c_.get(), clipboard_, target, property_, window_, CurrentTime);
  XFlush(c_.get());
  Atom answer = None;
  const bool answered = c_.wait_for(
      [&](const XEvent& ev) {
        if (ev.type != SelectionNotify || ev.xselection.selection != clipboard_ || ev.xselection.target != target)
          return false;
        answer = ev.xselection.property;
        return true;
      },
      next_wait());
  if (!answered) return std::nullopt;
  return answer;
}

std::optional<std::vector<std::string>> SelectionReader::targets() {
  if (request(c_.atom("TARGETS")).value_or(None) == None) return std::nullopt;
  auto p = take_property(c_, window_, property_, max_bytes_, "TARGETS");
  if (!p || p->format != 32) return std::nullopt;
  std::vector<Atom> atoms(p->items);
  std::memcpy(atoms.data(), p->bytes.data(), std::min(p->bytes.size(), atoms.size() * sizeof(Atom)));
  std::vector<std::string> names;
  for (Atom a : atoms)
    if (a != None) names.push_back(c_.atom_name(a));
  return names;
}

Result<std::string> SelectionReader::convert(const std::string& target) {
  const auto answer = request(c_.atom(target.c_str()));
  if (!answer) return fail(fmt::format("the clipboard's owner did not answer for {} in time", target));
  if (*answer == None) return fail(fmt::format("the clipboard's owner refused {}", target));
  auto p = take_property(c_, window_, property_, max_bytes_, target);
  if (!p) return tl::unexpected(p.error());
  if (p->type == incr_) return take_incremental(target);
  if (p->format != 8) return fail(fmt::format("{} came as {}-bit items, not bytes", target, p->format));
  return std::move(p->bytes);
}

Result<std::string> SelectionReader::take_incremental(const std::string& target) {
  // Deleting the INCR property (done when it was taken) asks for the first piece; each piece is
  // taken and deleted in turn, and an empty one ends the transfer.
  std::string out;
  for (;;) {
    const bool arrived = c_.wait_for(
        [&](const XEvent& ev) {
          return ev.type == PropertyNotify && ev.xproperty.window == window_ && ev.xproperty.atom == property_ &&
                 ev.xproperty.state == PropertyNewValue;
        },
        next_wait());
    if (!arrived) return fail(fmt::format("the clipboard's owner stopped sending {} in the middle", target));
    auto piece = take_property(c_, window_, property_, max_bytes_ - out.size(), target);
    if (!piece) return tl::unexpected(piece.error());
    if (piece->bytes.empty()) return out;
    out += piece->bytes;
  }
}

}  // namespace quolla::x11
