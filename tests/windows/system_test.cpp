// The system services on Windows: known folders, the computer's name, errors.
#include <gtest/gtest.h>

#include <windows.h>

#include "quolla-core/result.hpp"
#include "quolla-core/sys/system.hpp"

namespace quolla::sys {
namespace {

TEST(KnownFolders, ResolveToAbsoluteFolders) {
  for (const auto& folder : {roaming_app_data_dir(), downloads_dir(), profile_dir()}) {
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
  }
  EXPECT_TRUE(roaming_app_data_dir()->string().starts_with(profile_dir()->string()));
  EXPECT_TRUE(temp_dir().is_absolute());
  EXPECT_EQ(private_runtime_dir(), temp_dir());
}

TEST(SystemServices, NamesAndEnvironment) {
  ASSERT_TRUE(host_name());
  EXPECT_FALSE(host_name()->empty());
  EXPECT_TRUE(physical_host_name());
  EXPECT_FALSE(user_tag().empty());

  SetEnvironmentVariableW(L"QUOLLA_TEST_VALUE", L"caf\u00e9");
  EXPECT_EQ(env("QUOLLA_TEST_VALUE"), "caf\xC3\xA9");
  SetEnvironmentVariableW(L"QUOLLA_TEST_VALUE", L"");
  EXPECT_EQ(env("QUOLLA_TEST_VALUE"), "");
  SetEnvironmentVariableW(L"QUOLLA_TEST_VALUE", nullptr);
  EXPECT_EQ(env("QUOLLA_TEST_VALUE"), std::nullopt);
}

TEST(SystemServices, ErrorsReadAsTheSystemsMessageAndCode) {
  const std::string message = os_error(ERROR_FILE_NOT_FOUND).message;
  EXPECT_TRUE(message.ends_with(" (os error 2)")) << message;
  EXPECT_GT(message.size(), std::string(" (os error 2)").size());
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quolla::sys
