/*
 * Owns the CLIPBOARD selection on its own Xlib connection from a dedicated thread and serves other
 * clients' requests for it. own() queues the targets and waits up to two seconds while the thread
 * takes ownership; the thread, woken through an eventfd, answers SelectionRequest events from what
 * it holds, streams large data by INCR one piece per property deletion, and calls the watchers on
 * each owner change XFixes reports. The display and every field marked as the owner thread's are
 * touched only by that thread until the destructor has joined it.
 */
#include "quolla-core/platform/x11/selection_owner.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <future>
#include <list>
#include <optional>

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include "quolla-core/platform/x11/x11_connection.hpp"

namespace quolla::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// A requestor that stops taking pieces is given up after this long; at most this many
// incremental transfers run at once.
constexpr auto kIncrStall = std::chrono::seconds(5);
constexpr std::size_t kMaxTransfers = 16;
constexpr auto kOwnTimeout = std::chrono::seconds(2);

// One INCR transfer; data shares the bytes with held, so the transfer can finish after held is
// cleared or replaced.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> data;
  std::size_t sent = 0;
  Clock::time_point last_step;
};

struct OwnRequest {
  Targets targets;
  std::promise<Result<>> done;
};

}  // namespace

struct SelectionOwner::State {
  explicit State(Connection c) : c(std::move(c)) {}
  Connection c;
  int wake_fd = -1;
  int xfixes_event = 0;

  std::mutex mutex;  // guards requests, watchers and stopping
  std::deque<OwnRequest> requests;
  std::vector<std::function<void()>> watchers;
  bool stopping = false;

  // Owner thread only.
  Window window = None;
  Atom clipboard = None, targets_atom = None, incr = None;
  std::map<Atom, std::shared_ptr<const std::string>> held;  // what we own, by target
  std::list<Transfer> transfers;

  void wake() const {
    const std::uint64_t one = 1;
    (void)::write(wake_fd, &one, sizeof one);
  }
  void run();
  void take_requests();
  void handle(const XEvent& ev);
  void answer(const XSelectionRequestEvent& req);
  void next_piece(Transfer& t);
};

Result<std::unique_ptr<SelectionOwner>> SelectionOwner::start(const std::string& display_name) {
  auto c = Connection::open(display_name);
  if (!c) return tl::unexpected(c.error());
  int error_base = 0;
  auto state = std::make_shared<State>(std::move(*c));
  if (!XFixesQueryExtension(state->c.get(), &state->xfixes_event, &error_base))
    return fail("the X display has no XFixes extension");
  int major = 1, minor = 0;
  XFixesQueryVersion(state->c.get(), &major, &minor);
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) return tl::unexpected(last_os_error());
  Display* d = state->c.get();
  state->window = make_message_window(state->c, PropertyChangeMask);
  state->clipboard = state->c.atom("CLIPBOARD");
  state->targets_atom = state->c.atom("TARGETS");
  state->incr = state->c.atom("INCR");
  XFixesSelectSelectionInput(d, state->window, state->clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XFlush(d);
  return std::unique_ptr<SelectionOwner>(new SelectionOwner(std::move(state)));
}

SelectionOwner::SelectionOwner(std::shared_ptr<State> state) : state_(std::move(state)) {
  thread_ = std::thread([s = state_] {
    pthread_setname_np(pthread_self(), "quolla-clipboard");
    s->run();
  });
}

SelectionOwner::~SelectionOwner() {
  {
    // Set under the mutex so own() refuses from then on; the wake makes run() see it at the top of
    // its loop.
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake();
  thread_.join();
  // Only after join: until then the thread is the sole user of the display, and wake_fd must stay
  // open while it may still read it.
  XDestroyWindow(state_->c.get(), state_->window);
  XFlush(state_->c.get());
  ::close(state_->wake_fd);
}

Result<> SelectionOwner::own(Targets targets) {
  std::future<Result<>> done;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return fail("clipboard unavailable");
    state_->requests.push_back(OwnRequest{std::move(targets), {}});
    done = state_->requests.back().done.get_future();
  }
  state_->wake();
  // The promise is set on the owner thread, so a watcher calling own() from there would wait on
  // its own loop until this timeout.
  if (done.wait_for(kOwnTimeout) != std::future_status::ready) return fail("the X server did not answer in time");
  return done.get();
}

void SelectionOwner::watch(std::function<void()> on_change) {
  std::lock_guard lock(state_->mutex);
  // Watchers run on the owner thread for every owner change, this program's own takes included.
  state_->watchers.push_back(std::move(on_change));
}

void SelectionOwner::State::run() {
  Display* d = c.get();
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
    }
    std::uint64_t count = 0;
    (void)::read(wake_fd, &count, sizeof count);
    take_requests();
    // XPending reads the socket as well, so events that arrive while these are handled are taken
    // in the same pass.
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      handle(ev);
    }
    const auto now = Clock::now();
    transfers.remove_if([&](const Transfer& t) { return now - t.last_step > kIncrStall; });
    XFlush(d);
    // With transfers running it wakes each second so stalled ones are dropped even when nothing
    // else happens; otherwise it sleeps until X input or a wake.
    c.wait_readable(wake_fd, transfers.empty() ? std::chrono::milliseconds(-1) : std::chrono::milliseconds(1000));
  }
}

void SelectionOwner::State::take_requests() {
  std::deque<OwnRequest> taken;
  {
    std::lock_guard lock(mutex);
    // Swapped out under the lock so the X round trips below run without it.
    taken.swap(requests);
  }
  Display* d = c.get();
  for (auto& r : taken) {
    // Each request replaces the whole set: names that intern to the same atom keep the one
    // assigned last, and of several queued requests the last one ends up owning.
    held.clear();
    for (auto& [name, bytes] : r.targets) held[c.atom(name.c_str())] = std::move(bytes);
    XSetSelectionOwner(d, clipboard, window, CurrentTime);
    // A round trip confirms the take, since XSetSelectionOwner reports nothing; on failure held is
    // emptied so no request is answered with data not owned.
    if (XGetSelectionOwner(d, clipboard) == window) {
      r.done.set_value({});
    } else {
      held.clear();
      r.done.set_value(fail("couldn't take the clipboard"));
    }
  }
}

void SelectionOwner::State::handle(const XEvent& ev) {
  if (ev.type == xfixes_event + XFixesSelectionNotify) {
    std::vector<std::function<void()>> to_call;
    {
      std::lock_guard lock(mutex);
      // Copied so the watchers run without the mutex and may call watch() themselves.
      to_call = watchers;
    }
    for (const auto& w : to_call) w();
  } else if (ev.type == SelectionRequest) {
    answer(ev.xselectionrequest);
  } else if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard) {
    // Another client took the clipboard: with held empty answer() refuses, while running transfers
    // keep their own bytes.
    held.clear();
  } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
      if (it->requestor != ev.xproperty.window || it->property != ev.xproperty.atom) continue;
      next_piece(*it);
      // Erased only after the closing empty piece; the break follows at once, so the invalidated
      // iterator is never stepped.
      if (it->sent > it->data->size()) transfers.erase(it);
      break;
    }
  }
}

void SelectionOwner::State::answer(const XSelectionRequestEvent& req) {
  Display* d = c.get();
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = d;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  // None tells the requestor it was refused; each branch that serves sets the property instead.
  reply.property = None;
  // Clients from before the current conventions leave the property out.
  const Atom property = req.property == None ? req.target : req.property;
  auto found = held.find(req.target);
  if (req.selection != clipboard || held.empty()) {
    // refused
  } else if (req.target == targets_atom) {
    // TARGETS lists itself as well as each held target; Xlib takes format-32 data as an array of
    // long.
    std::vector<long> atoms{static_cast<long>(targets_atom)};
    for (const auto& [atom, bytes] : held) atoms.push_back(static_cast<long>(atom));
    XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    reply.property = property;
  } else if (found != held.end() && found->second->size() <= kIncrChunk) {
    XChangeProperty(d, req.requestor, property, req.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(found->second->data()),
                    static_cast<int>(found->second->size()));
    reply.property = property;
  } else if (found != held.end() && transfers.size() < kMaxTransfers) {
    // Too large for one property: announce the size, then a piece each time the requestor
    // deletes the last one.
    XSelectInput(d, req.requestor, PropertyChangeMask);
    const long size = static_cast<long>(found->second->size());
    XChangeProperty(d, req.requestor, property, incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers.push_back(Transfer{req.requestor, property, req.target, found->second, 0, Clock::now()});
    reply.property = property;
  }
  // Sent in every case, so a refused requestor learns of it instead of waiting.
  XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

void SelectionOwner::State::next_piece(Transfer& t) {
  // sent passes the size by one once the closing empty piece is out.
  const std::size_t n = t.sent < t.data->size() ? std::min(kIncrChunk, t.data->size() - t.sent) : 0;
  // With 10 bytes and a chunk of 4, pieces of 4, 4 and 2 leave sent at 10, then a piece of 0 bytes
  // marks the end and sets it to 11.
  XChangeProperty(c.get(), t.requestor, t.property, t.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(t.data->data() + t.sent), static_cast<int>(n));
  t.sent += n == 0 ? 1 : n;
  // Each piece restarts the stall clock, so only a requestor idle for kIncrStall is dropped.
  t.last_step = Clock::now();
}

}  // namespace quolla::x11
