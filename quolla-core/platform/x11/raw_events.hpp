#pragma once
// The hooks' own connection to the X server, through XCB: it selects the XInput2 raw events of
// keyboard and mouse on the root window and reads them, and does nothing else. Xlib reads until a
// read comes back empty each time it looks for events; here each wake-up of the hook thread costs
// one read of the socket, which it makes only when poll found it readable.
#include <memory>
#include <string>
#include <vector>

#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/result.hpp"

struct xcb_connection_t;

namespace quolla::x11 {

// One raw event: its XInput2 type (XI_RawKeyPress to XI_RawMotion), the key code or button number,
// the slave device it came from, and for motion its deltas after the server's acceleration.
struct RawInput {
  int type = 0;
  int detail = 0;
  int source = 0;
  platform::CursorPos moved;
};

class RawEventReader {
 public:
  // display_name empty: $DISPLAY.
  static Result<RawEventReader> open(const std::string& display_name);

  int fd() const;
  // Reads the socket once and appends every raw event it and the earlier reads hold; false when
  // the connection is gone.
  bool read(std::vector<RawInput>& out);

 private:
  struct Close {
    void operator()(xcb_connection_t* c) const;
  };
  RawEventReader(xcb_connection_t* c, int opcode) : conn_(c), opcode_(opcode) {}
  std::unique_ptr<xcb_connection_t, Close> conn_;
  int opcode_ = 0;
};

}  // namespace quolla::x11
