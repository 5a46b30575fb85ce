#include "support/temp_dir.h"

#include <fstream>
#include <random>

#include "base/fileio.h"

namespace dormel::testing {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("dormel-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::all, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string TempDir::Read(const std::string& name) const {
  auto text = base::ReadWholeFile(File(name));
  return text ? *text : std::string("<missing>");
}

}  // namespace dormel::testing
