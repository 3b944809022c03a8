/*
 * Creates a private temporary folder with an unused random name and removes it with all its
 * contents on destruction, and adds small file helpers for tests. Paths inside it are built from
 * UTF-8 names through sys::utf8_path.
 */
#include "support/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "quolla-core/sys/path_text.hpp"

namespace quolla::test {

TempDir::TempDir() {
  // A random name that nothing holds yet, made in one step as mkdtemp does, on every system.
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / fmt::format("quolla-test-{:08x}", random());
    // create_directory returns false for a folder that already exists, so a taken name just tries
    // the next random one.
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no free name for a temporary folder");
}

TempDir::~TempDir() {
  // Errors are collected in ec, so the destructor never throws even when the folder is partly
  // gone.
  std::error_code ec;
  // Restore access first so that tests which took it away still clean up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::operator/(std::string_view name) const { return path_ / sys::utf8_path(name); }

bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  // The standard library makes no links on Windows.
  const DWORD kind = std::filesystem::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // Success is checked by the link being a reparse point, not by the call alone.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  // Throws filesystem_error on failure instead of returning false.
  std::filesystem::create_symlink(target, link);
  return true;
#endif
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& p, std::string_view text) {
  // Truncates an existing file; binary mode keeps line endings as given on Windows.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace quolla::test
