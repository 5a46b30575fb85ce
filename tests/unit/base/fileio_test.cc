#include "base/fileio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// A fresh folder under the temporary one, removed at the end.
struct Folder {
  Folder()
      : path(JoinPath(Utf8Of(std::filesystem::temp_directory_path()),
                      "dormel-fileio-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(PathOf(path));
  }
  ~Folder() { std::filesystem::remove_all(PathOf(path)); }
  std::string File(std::string_view name) const { return JoinPath(path, name); }
  std::string path;
};

TEST(ReadWholeFile, OnlyRegularFilesWithinTheLimit) {
  Folder dir;
  ASSERT_TRUE(AtomicReplace(dir.File("ten"), "0123456789"));
  std::filesystem::create_directory(PathOf(dir.File("folder")));
  EXPECT_EQ(*ReadWholeFile(dir.File("ten"), 10), "0123456789");
  EXPECT_EQ(*ReadWholeFile(dir.File("ten")), "0123456789");
  struct Case {
    std::string name;
    uint64_t limit;
    std::string error;
  } cases[] = {
      {"ten", 9, "read " + dir.File("ten") + ": larger than 9 bytes"},
      {"folder", 100, "read " + dir.File("folder") + ": "},
      {"missing", 100, "open " + dir.File("missing") + ": "},
  };
  for (const auto& c : cases) {
    auto got = ReadWholeFile(dir.File(c.name), c.limit);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
  }
  std::filesystem::resize_file(PathOf(dir.File("ten")), (3 << 20) + 1);
  auto big = ReadWholeFile(dir.File("ten"), 3 << 20);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "read " + dir.File("ten") + ": larger than 3 MiB");
#ifndef _WIN32
  // A FIFO would hold a blocking open up until a writer came.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  EXPECT_FALSE(ReadWholeFile(dir.File("fifo")));
#endif
}

TEST(AtomicReplace, AFailureLeavesNoTemporaryFile) {
  Folder dir;
  // A folder with something in it cannot be replaced by a file.
  std::filesystem::create_directories(PathOf(dir.File("target/inside")));
  auto replaced = AtomicReplace(dir.File("target"), "new");
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().message.starts_with("rename " + dir.File("target.tmp") + ": "))
      << replaced.error().message;
  EXPECT_FALSE(std::filesystem::exists(PathOf(dir.File("target.tmp"))));
  EXPECT_TRUE(std::filesystem::is_directory(PathOf(dir.File("target/inside"))));
}

}  // namespace
}  // namespace dormel::base
