/*
 * Keeps one running instance per user by pairing an exclusive flock on a lock file with a UNIX
 * stream socket in the same folder. claim_instance loops: the process that wins the lock unlinks
 * any old socket, listens, and hands both descriptors to a Listener whose thread serves clients
 * until the Listener is destroyed. A process that loses the lock connects, sends its encoded
 * Handover and ends once it reads "ok". Both directions use the same length-prefixed frames under
 * a five-second read deadline, and both ends check the peer's user id.
 */
#include "shell/app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/json/record.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/sys/system.hpp"
#include "shell/app/logging.hpp"

namespace quolla::json {
// Lets the json layer write and read a Handover as an object with the keys args and cwd, which
// encode_handover and decode_handover rely on.
template <> struct Record<app::Handover> {
  static constexpr RecordShape shape{"struct Handover", true};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("args", r.args);
    v("cwd", r.cwd);
  }
};
}  // namespace quolla::json

namespace quolla::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kReadLimit = 5s;   // a client that stalls is dropped after this long
constexpr auto kClaimLimit = 5s;  // how long a start waits for the running instance to listen

// Owns one descriptor and closes it when destroyed. Move construction leaves the source at -1.
// Move assignment swaps, so the target's old descriptor closes when the source dies, and each
// descriptor is closed once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The address starts zeroed, so a path of at most sizeof sun_path minus one bytes keeps a
// terminating NUL. A path that fills the whole field is refused rather than cut.
Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return fail("the instance socket path is too long");
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  return addr;
}

// SO_PEERCRED gives the uid of the process at the other end of the connected socket; a failed
// query counts as another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Waits until fd is ready for events or the deadline passes.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // Example: a deadline 3.4 s away polls for 3400 ms. One already past returns false without
  // polling, so a series of waits shares one budget.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, static_cast<int>(left.count())) == 1 && (p.revents & events);
}

// A length-prefixed message: four bytes of length, big-endian, then the text.
bool send_message(int fd, const std::string& text) {
  std::uint32_t n = static_cast<std::uint32_t>(text.size());
  // Example: a 300-byte text gets the prefix 00 00 01 2C.
  std::string frame = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  frame += text;
  std::string_view rest = frame;
  while (!rest.empty()) {
    auto sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

Result<std::string> receive_message(int fd) {
  // One deadline covers the prefix and the body together, so a peer trickling bytes cannot stretch
  // the read past kReadLimit.
  auto deadline = std::chrono::steady_clock::now() + kReadLimit;
  auto read_exact = [&](char* out, std::size_t n) {
    while (n > 0) {
      if (!wait_ready(fd, POLLIN, deadline)) return false;
      auto got = ::recv(fd, out, n, 0);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  };
  unsigned char len[4];
  if (!read_exact(reinterpret_cast<char*>(len), 4)) return fail("the message ended early");
  std::size_t n = std::size_t(len[0]) << 24 | std::size_t(len[1]) << 16 | std::size_t(len[2]) << 8 | len[3];
  // Checked before allocating, so a prefix near 4 GiB never sizes the string below.
  if (n > kMaxHandover) return fail("the message is too long");
  std::string text(n, '\0');
  if (!read_exact(text.data(), n)) return fail("the message ended early");
  return text;
}

class Listener final : public InstanceListener {
 public:
  Listener(Fd lock, Fd socket, std::function<void(Handover)> on_handover)
      : lock_(std::move(lock)), socket_(std::move(socket)), on_handover_(std::move(on_handover)) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
      stop_read_ = Fd(pipe_fds[0]);
      stop_write_ = Fd(pipe_fds[1]);
    }
    thread_ = std::thread([this] { serve(); });
  }
  // A byte on the pipe wakes the poll in serve, which then returns. join waits for a handover in
  // progress, so on_handover does not run after destruction.
  ~Listener() override {
    char c = 0;
    (void)!::write(stop_write_.get(), &c, 1);
    thread_.join();
  }

 private:
  // One client at a time: a handover is one short message, and a stalled client is dropped
  // after kReadLimit.
  void serve() {
    for (;;) {
      pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop pipe is checked before accepting, so a pending client is not served once
      // destruction has begun.
      if (fds[1].revents) return;
      Fd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      if (!same_user(client.get())) {
        log::warn(kAppTarget, "refused a start handover from another user");
        continue;
      }
      auto text = receive_message(client.get());
      // A read error and a decode error end in the same refusal; the client gets no "ok", and its
      // hand_over returns false.
      auto handover = text ? decode_handover(*text) : tl::unexpected(text.error());
      if (!handover) {
        log::warn(kAppTarget, "refused a start handover: {}", handover.error().message);
        continue;
      }
      // The reply goes out before on_handover runs, so the new start can end without waiting for
      // the callback.
      send_message(client.get(), "ok");
      on_handover_(std::move(*handover));
    }
  }

  Fd lock_;  // held for the life of the instance
  Fd socket_;
  Fd stop_read_, stop_write_;
  std::function<void(Handover)> on_handover_;
  std::thread thread_;
};

Result<Fd> listen_at(const fs::path& path) {
  auto addr = socket_address(path);
  if (!addr) return tl::unexpected(addr.error());
  ::unlink(path.c_str());  // left by an instance that ended without removing it
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return tl::unexpected(last_os_error());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(fd.get(), 8) != 0)
    return tl::unexpected(last_os_error());
  return fd;
}

// True once the running instance has taken the message.
bool hand_over(const fs::path& path, const std::string& text) {
  auto addr = socket_address(path);
  if (!addr) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) return false;
  // This uid check guards the other direction: the arguments go only to a listener of the same
  // user.
  if (!same_user(fd.get()) || !send_message(fd.get(), text)) return false;
  auto answer = receive_message(fd.get());
  return answer && *answer == "ok";
}

}  // namespace

std::string encode_handover(const Handover& h) { return json::compact(json::write(h)); }

Result<Handover> decode_handover(std::string_view text) { return json::read_text<Handover>(text); }

fs::path instance_folder() {
  if (auto runtime = sys::private_runtime_dir()) return *runtime / "quolla";
  return sys::temp_dir() / ("quolla-" + sys::user_tag()) / "instance";
}

Result<std::unique_ptr<InstanceListener>> claim_instance(const fs::path& folder, const Handover& mine,
                                                         std::function<void(Handover)> on_handover) {
  if (auto ok = config::prepare_private_dir(folder); !ok) return tl::unexpected(ok.error());
  const fs::path lock_path = folder / "quolla.lock";
  const fs::path socket_path = folder / "quolla.sock";
  const std::string text = encode_handover(mine);
  auto deadline = std::chrono::steady_clock::now() + kClaimLimit;
  for (;;) {
    // A fresh descriptor on each pass; the previous pass's descriptor closed at the end of its
    // iteration. O_NOFOLLOW refuses a symbolic link at the lock path.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return tl::unexpected(last_os_error());
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto socket = listen_at(socket_path);
      if (!socket) return tl::unexpected(socket.error());
      // The lock descriptor moves into the listener, so the flock is held until the listener is
      // destroyed or the process ends.
      return std::make_unique<Listener>(std::move(lock), std::move(*socket), std::move(on_handover));
    }
    // A null listener together with success tells the caller that its Handover was taken and this
    // start should end.
    if (hand_over(socket_path, text)) return nullptr;
    // The running instance may not listen yet, or may just have ended: try again shortly.
    if (std::chrono::steady_clock::now() > deadline) return fail("the running Quolla did not answer");
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace quolla::app
