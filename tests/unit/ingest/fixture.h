#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ingest/internal/records.h"

namespace dormel::ingest::testing {

// A fixture file: the generated workbooks live in the build tree, the hand-written CSV files
// beside the tests.
inline std::string ReadFixture(const std::string& name) {
  std::string dir = name.ends_with(".xlsx") ? DORMEL_INGEST_GENERATED : DORMEL_INGEST_FIXTURES;
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + dir + "/" + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::vector<std::string>> Rows(const Records& records) {
  std::vector<std::vector<std::string>> rows;
  for (size_t r = 0; r < records.Size(); ++r) {
    rows.emplace_back();
    for (size_t c = 0; c < records[r].Size(); ++c) rows.back().emplace_back(records[r][c]);
  }
  return rows;
}

}  // namespace dormel::ingest::testing
