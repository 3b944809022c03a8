// One instance per user: the first start listens, a later one hands over its command line and
// folder and is told to end; the listener hears only this user and bounded messages.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/app/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace quolla::app {
namespace {

using namespace std::chrono_literals;

class Received {
 public:
  void add(Handover h) {
    std::lock_guard lock(mutex_);
    all_.push_back(std::move(h));
    changed_.notify_all();
  }
  std::vector<Handover> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return all_.size() >= n; });
    return all_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Handover> all_;
};

TEST(SingleInstance, ALaterStartHandsItsCommandLineAndFolderToTheFirst) {
  test::TempDir dir;
  auto folder = dir / "instance";
  Received received;
  auto first = claim_instance(folder, {{"quolla"}, "/a"}, [&](Handover h) { received.add(std::move(h)); });
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  Handover second{{"quolla", "--send", "ü.txt", ""}, "/home/someone/Documents"};
  auto handed = claim_instance(folder, second, [](Handover) { ADD_FAILURE() << "the second start listens"; });
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_EQ(*handed, nullptr);
  EXPECT_EQ(received.wait_for(1), std::vector<Handover>{second});

  // Once the first instance has gone, the next start is the instance.
  first->reset();
  auto next = claim_instance(folder, {{"quolla"}, "/b"}, [](Handover) {});
  ASSERT_TRUE(next);
  EXPECT_NE(*next, nullptr);
}

int connect_to(const std::filesystem::path& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

TEST(SingleInstance, OversizedOrMalformedMessagesAreRefused) {
  test::TempDir dir;
  auto folder = dir / "instance";
  Received received;
  auto first = claim_instance(folder, {{"quolla"}, "/"}, [&](Handover h) { received.add(std::move(h)); });
  ASSERT_TRUE(first && *first);

  // A length beyond the cap is refused before anything is read into memory.
  int big = connect_to(folder / "quolla.sock");
  const unsigned char too_long[4] = {0x7f, 0xff, 0xff, 0xff};
  EXPECT_EQ(write(big, too_long, 4), 4);
  char c;
  EXPECT_EQ(read(big, &c, 1), 0);  // closed without an answer
  close(big);
  // A message that is not a handover.
  int bad = connect_to(folder / "quolla.sock");
  const std::string text = "{\"args\": 5}";
  const unsigned char len[4] = {0, 0, 0, static_cast<unsigned char>(text.size())};
  EXPECT_EQ(write(bad, len, 4), 4);
  EXPECT_EQ(write(bad, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(read(bad, &c, 1), 0);
  close(bad);

  // The listener still takes a proper start.
  Handover later{{"quolla", "x"}, "/c"};
  auto handed = claim_instance(folder, later, [](Handover) {});
  ASSERT_TRUE(handed);
  EXPECT_EQ(received.wait_for(1), std::vector<Handover>{later});
}

TEST(SingleInstance, HandoverTextRoundTrips) {
  Handover h{{"quolla", "--send", "a \"b\"\n"}, "/tmp/ä"};
  auto back = decode_handover(encode_handover(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
  EXPECT_FALSE(decode_handover("{\"args\": [\"quolla\"]}"));  // the folder is required
}

}  // namespace
}  // namespace quolla::app
