// The system services on Windows: known folders, the computer's name, errors.
#include <gtest/gtest.h>

#include <windows.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/result.hpp"
#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/system.hpp"

namespace quolla::sys {
namespace {

namespace fs = std::filesystem;

// Each folder must resolve to an absolute path; roaming data lies under the profile, and the
// config defaults join these folders with a Quolla name.
TEST(KnownFolders, ResolveToAbsoluteFolders) {
  for (const auto& folder : {roaming_app_data_dir(), downloads_dir(), profile_dir()}) {
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
  }
  EXPECT_TRUE(roaming_app_data_dir()->string().starts_with(profile_dir()->string()));
  EXPECT_TRUE(temp_dir().is_absolute());
  EXPECT_EQ(private_runtime_dir(), temp_dir());

  EXPECT_EQ(config::default_save_dir(), *downloads_dir() / "Quolla");
  EXPECT_EQ(config::clipboard_temp_dir(), temp_dir() / "Quolla Clipboard");
  EXPECT_EQ(config::resolve_data_dir(), *roaming_app_data_dir() / "Quolla");
}

TEST(Files, PrivateFilesAndFolders) {
  // The process id keeps concurrent runs apart, and remove_all clears anything an earlier run left
  // behind.
  const fs::path root = temp_dir() / ("quolla-files-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(root);
  ASSERT_TRUE(config::prepare_private_dir(root / "a" / "b"));
  EXPECT_EQ(path_kind(root / "a" / "b").value(), PathKind::folder);
  EXPECT_EQ(path_kind(root / "none").value(), PathKind::missing);

  const fs::path doc = root / "a" / L"caf\u00e9.json";
  // A missing file reads as success with no content, unlike the folder read below, which fails.
  EXPECT_EQ(read_file(doc).value(), std::nullopt);
  ASSERT_TRUE(write_private_file(doc, "first"));
  ASSERT_TRUE(write_private_file(root / "a" / "next.tmp", std::string(100000, 'x')));
  // Afterwards doc holds next.tmp's 100000 bytes and next.tmp is gone; a plain file reports as
  // other.
  ASSERT_TRUE(replace_file(root / "a" / "next.tmp", doc));
  EXPECT_EQ(read_file(doc).value(), std::string(100000, 'x'));
  EXPECT_EQ(path_kind(doc).value(), PathKind::other);
  EXPECT_EQ(path_kind(root / "a" / "next.tmp").value(), PathKind::missing);

  // A file is no private folder, and a folder is no file to read.
  EXPECT_FALSE(secure_private_folder(doc));
  EXPECT_FALSE(read_file(root / "a"));
  fs::remove_all(root);
}

TEST(SystemServices, NamesAndEnvironment) {
  ASSERT_TRUE(host_name());
  EXPECT_FALSE(host_name()->empty());
  EXPECT_TRUE(physical_host_name());
  EXPECT_FALSE(user_tag().empty());

  // env yields UTF-8, so U+00E9 becomes C3 A9; a value set empty reads as empty, and a variable
  // removed with nullptr reads as none.
  SetEnvironmentVariableW(L"QUOLLA_TEST_VALUE", L"caf\u00e9");
  EXPECT_EQ(env("QUOLLA_TEST_VALUE"), "caf\xC3\xA9");
  SetEnvironmentVariableW(L"QUOLLA_TEST_VALUE", L"");
  EXPECT_EQ(env("QUOLLA_TEST_VALUE"), "");
  SetEnvironmentVariableW(L"QUOLLA_TEST_VALUE", nullptr);
  EXPECT_EQ(env("QUOLLA_TEST_VALUE"), std::nullopt);
}

TEST(SystemServices, ErrorsReadAsTheSystemsMessageAndCode) {
  const std::string message = os_error(ERROR_FILE_NOT_FOUND).message;
  // ERROR_FILE_NOT_FOUND is 2, so the text must be non-empty, fit on one line and end with that
  // code.
  EXPECT_TRUE(message.ends_with(" (os error 2)")) << message;
  EXPECT_GT(message.size(), std::string(" (os error 2)").size());
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

// The loopback interface is always there, without a broadcast address; every address has a
// netmask of contiguous ones.
TEST(SystemServices, Ipv4InterfacesIncludeTheLoopback) {
  auto interfaces = ipv4_interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error().message;
  bool loopback = false;
  for (const auto& i : *interfaces) {
    // For a contiguous mask, ~netmask is a run of low ones and adding 1 leaves one bit above it,
    // so the AND is 0; 0xFF00FF00 instead gives 0x00FF00FF & 0x00FF0100 = 0x00FF0000.
    EXPECT_EQ(~i.netmask & (~i.netmask + 1), 0u) << i.address;
    // Addresses are compared in host order; 0x7F000001 is 127.0.0.1.
    if (i.address != 0x7F000001) continue;
    loopback = true;
    EXPECT_EQ(i.netmask, 0xFF000000u);
    EXPECT_EQ(i.broadcast, std::nullopt);
  }
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace quolla::sys
