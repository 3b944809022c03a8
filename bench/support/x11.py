"""The X11 requests the two-program benchmarks make, through libX11 and libXtst.

    x11.py close WINDOW                  asks WINDOW on $DISPLAY to close, as a window manager's
                                         close button does (WM_DELETE_WINDOW)
    x11.py cross OTHER                   pushes $DISPLAY's pointer against its screen's right edge
                                         until the pointer on display OTHER moves (it went over)
    x11.py back OTHER                    pushes the pointer that went over to display OTHER against
                                         OTHER's left edge until it comes back to $DISPLAY
    x11.py drive OTHER RATE [X,Y]        moves $DISPLAY's pointer by XTest at RATE events a second
                                         round a circle about the centre of display OTHER (or
                                         about X,Y on it), where the pointer went over, at one turn
                                         a second, until it is ended (SIGTERM); then reports the
                                         rate reached and where OTHER's pointer went

Motion is relative, as a mouse's: a warp is reported by no input device, so the program's hooks
would not see it.
"""
import ctypes
import math
import signal
import sys
import time

x = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 2 + [ctypes.c_int] * 2
c_ulong_p, c_int_p, c_uint_p = ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint)
x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, c_ulong_p, c_ulong_p, c_int_p, c_int_p, c_int_p, c_int_p, c_uint_p]
xtst.XTestFakeRelativeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


def open_display(name=None):
    d = x.XOpenDisplay(name.encode() if name else None)
    if not d:
        sys.exit(f"x11.py: cannot open display {name or '$DISPLAY'}")
    return d


def pointer(d):
    root, child = ctypes.c_ulong(), ctypes.c_ulong()
    rx, ry, wx, wy, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
    x.XQueryPointer(d, x.XDefaultRootWindow(d), root, child, rx, ry, wx, wy, mask)
    return rx.value, ry.value


def move(d, dx, dy):
    xtst.XTestFakeRelativeMotionEvent(d, dx, dy, 0)
    x.XFlush(d)


def close(window):
    class Msg(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
    d = open_display()
    e = Msg(type=33, window=int(window), format=32)  # ClientMessage
    e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, e.window, 0, 0, ctypes.byref(e))
    x.XSync(d, 0)


def cross(other):
    d, o = open_display(), open_display(other)
    width, height = x.XDisplayWidth(d, 0), x.XDisplayHeight(d, 0)
    before = pointer(o)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        x.XWarpPointer(d, 0, x.XDefaultRootWindow(d), 0, 0, 0, 0, width - 20, height // 2)
        for _ in range(40):
            move(d, 1, 0)
            time.sleep(0.005)
        for _ in range(100):
            if pointer(o) != before:
                return
            time.sleep(0.02)
    sys.exit("x11.py: the pointer did not go over")


def back(other):
    d, o = open_display(), open_display(other)
    width = x.XDisplayWidth(d, 0)
    # Home once the other pointer stays put while this one moves left from the right edge.
    still, last = 0, pointer(o)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        move(d, -10, 0)
        time.sleep(0.005)
        now = pointer(o)
        still = still + 1 if now == last else 0
        last = now
        if still >= 20 and width - 400 < pointer(d)[0] < width - 100:
            return
    sys.exit("x11.py: the pointer did not come back")


def drive(other, rate, centre=None):
    ended = []
    signal.signal(signal.SIGTERM, lambda *_: ended.append(True))
    d, o = open_display(), open_display(other)
    radius, turn = 200, 1.0
    if centre is None:
        centre = (x.XDisplayWidth(o, 0) // 2, x.XDisplayHeight(o, 0) // 2)
    # To the circle's start first: one radius left of its centre.
    for _ in range(3):
        p = pointer(o)
        goal = (centre[0] - radius - p[0], centre[1] - p[1])
        steps = max(1, max(abs(goal[0]), abs(goal[1])) // 10)
        for i in range(1, steps + 1):
            move(d, goal[0] * i // steps - goal[0] * (i - 1) // steps, goal[1] * i // steps - goal[1] * (i - 1) // steps)
            time.sleep(0.005)
        time.sleep(0.2)
    sent = (0, 0)
    low, high = list(pointer(o)), list(pointer(o))
    start = time.monotonic()
    n = 0
    while not ended:
        n += 1
        wait = start + n / rate - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        # The circle's point for this event, from its centre one radius right of where it began;
        # whole pixels, each event taking the rounding left by the one before.
        angle = 2 * math.pi * (n / rate) / turn
        want = (round(radius - radius * math.cos(angle)), round(-radius * math.sin(angle)))
        move(d, want[0] - sent[0], want[1] - sent[1])
        sent = want
        if n % max(1, rate // 20) == 0:
            p = pointer(o)
            low = [min(low[0], p[0]), min(low[1], p[1])]
            high = [max(high[0], p[0]), max(high[1], p[1])]
    took = time.monotonic() - start
    print(f"{n / took:.0f} events/s over {took:.1f} s; the other pointer went over x {low[0]}..{high[0]}, "
          f"y {low[1]}..{high[1]}")


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "close":
        close(*args)
    elif command == "cross":
        cross(*args)
    elif command == "back":
        back(*args)
    elif command == "drive":
        drive(args[0], int(args[1]), tuple(int(v) for v in args[2].split(",")) if len(args) > 2 else None)
    else:
        sys.exit(f"x11.py: unknown command {command}")
