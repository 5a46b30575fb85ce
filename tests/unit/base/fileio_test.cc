#include "base/fileio.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dormel::base {
namespace {

TEST(AppendLine, FailsWithTheReasonWhenTheFolderIsMissing) {
  std::string folder = JoinPath(Utf8Of(std::filesystem::temp_directory_path()), "dormel-missing-folder-7f3c");
  ASSERT_FALSE(std::filesystem::exists(PathOf(folder)));
  std::string path = JoinPath(folder, "events.log");
  auto appended = AppendLine(path, "{}");
  ASSERT_FALSE(appended);
  EXPECT_TRUE(appended.error().message.starts_with("open " + path + ": ")) << appended.error().message;
  EXPECT_FALSE(std::filesystem::exists(PathOf(folder)));
}

}  // namespace
}  // namespace dormel::base
