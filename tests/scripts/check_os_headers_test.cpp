// The guard that keeps the system's headers in sys/ and the platform backends, run on a planted
// tree: it allows the standard library's headers, the core's libraries' and the core's own, and
// refuses every other outside those folders.
#include <gtest/gtest.h>

#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

namespace quolla::test {
namespace {

namespace fs = std::filesystem;

CommandResult check(const TempDir& tree) {
  return run_command({std::string(QUOLLA_SOURCE_DIR) + "/scripts/check-os-headers", tree.path().string()}, {});
}

void plant(const TempDir& tree, const std::string& name, const std::string& text) {
  fs::create_directories((tree / name).parent_path());
  write_text(tree / name, text);
}

const std::string kSystemHeaders = "#include <xcb/xcb.h>\n#include <winternl.h>\n#include <malloc.h>\n";

TEST(CheckOsHeaders, RefusesEverySystemHeaderOutsideSysAndTheBackends) {
  TempDir tree;
  plant(tree, "quolla-core/engine/probe.cpp", "#include <vector>\n" + kSystemHeaders);
  auto result = check(tree);
  EXPECT_EQ(result.status, 1) << result.out;
  for (const char* line :
       {"probe.cpp:2:#include <xcb/xcb.h>", "probe.cpp:3:#include <winternl.h>", "probe.cpp:4:#include <malloc.h>"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
  EXPECT_EQ(result.out.find("<vector>"), std::string::npos) << result.out;

  // Beside the backends' folders, in platform/ itself, is core too; so is a header included by
  // a project-like name that the core does not hold.
  TempDir other;
  plant(other, "quolla-core/platform/hooks.hpp", "#include <X11/Xlib.h>\n");
  plant(other, "quolla-core/files/probe.hpp", "#include \"quolla-core/files/none.hpp\"\n#include \"windows.h\"\n");
  result = check(other);
  EXPECT_EQ(result.status, 1);
  for (const char* line : {"hooks.hpp:1:", "probe.hpp:1:", "probe.hpp:2:"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
}

TEST(CheckOsHeaders, AllowsTheStandardLibraryTheCoresLibrariesAndItsOwnHeaders) {
  TempDir tree;
  plant(tree, "quolla-core/sys/file_windows.cpp", kSystemHeaders);
  plant(tree, "quolla-core/platform/x11/hooks.cpp", kSystemHeaders);
  plant(tree, "quolla-core/files/offer.hpp", "#pragma once\n");
  plant(tree, "quolla-core/engine/probe.cpp",
        "#include <cstdint>\n#include <filesystem>\n #  include <asio/ip/tcp.hpp>\n#include <fmt/format.h>\n"
        "#include <nlohmann/json.hpp>\n#include <spdlog/logger.h>\n#include <sodium.h>\n#include <blake2.h>\n"
        "#include <spng.h>\n#include <tl/expected.hpp>\n#include \"quolla-core/files/offer.hpp\"\n");
  auto result = check(tree);
  EXPECT_EQ(result.status, 0) << result.out;
}

}  // namespace
}  // namespace quolla::test
