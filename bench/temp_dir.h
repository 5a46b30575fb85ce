#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace dormel {

// A fresh folder under the system's temporary folder for one benchmark, which removes it.
inline std::string TempDir(const std::string& tag) {
  auto p = std::filesystem::temp_directory_path() / ("dormel-bench-" + tag + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(p);
  return p.string();
}

}  // namespace dormel
