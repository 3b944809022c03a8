// What the engine opens stays its own: a program this process starts while engines run, with
// sessions between them, holds none of their listeners, sessions or event descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/engine_fixture.hpp"
#include "support/spawn.hpp"

namespace quolla::engine {
namespace {

// Descriptor number to what it refers to: "socket:[inode]", "anon_inode:[eventfd]", a path.
using Descriptors = std::map<int, std::string>;

// One "number target" per line; a target may hold blanks (a folder such as "Quolla Clipboard").
Descriptors read_descriptors(std::istream& listing) {
  Descriptors out;
  int fd = -1;
  std::string target;
  while (listing >> fd && listing.get() == ' ' && std::getline(listing, target)) out[fd] = target;
  return out;
}

Descriptors own_descriptors() {
  std::stringstream listing;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec) listing << entry.path().filename().string() << ' ' << target.string() << '\n';
  }
  return read_descriptors(listing);
}

TEST(Descriptors, NoneReachesAProgramThisProcessStarts) {
  const auto before = own_descriptors();
  test::EngineFixture a, b;
  ASSERT_TRUE(test::start_paired(a, b));
  // Pipes are left out: the engines open none, while the undefined-behaviour sanitizer's type
  // checks open one for a moment on whatever thread they run, without close-on-exec, and a thread
  // held up between opening and closing it can leave it to the listing and the child alike.
  Descriptors opened;
  for (const auto& [fd, target] : own_descriptors())
    if (auto was = before.find(fd); (was == before.end() || was->second != target) && !target.starts_with("pipe:"))
      opened[fd] = target;
  // Two listeners, two discovery sockets and both ends of a session at least.
  EXPECT_GE(std::count_if(opened.begin(), opened.end(), [](const auto& d) { return d.second.starts_with("socket:"); }),
            6);

  auto child = test::run_command({"find", "/proc/self/fd", "-mindepth", "1", "-printf", "%f %l\\n"}, {});
  ASSERT_EQ(child.status, 0);
  std::istringstream listing(child.out);
  const auto held = read_descriptors(listing);
  for (const auto& [fd, target] : opened) {
    auto h = held.find(fd);
    EXPECT_FALSE(h != held.end() && h->second == target) << "the child holds descriptor " << fd << ": " << target;
  }
}

}  // namespace
}  // namespace quolla::engine
