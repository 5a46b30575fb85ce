/*
 * Keeps cell texts end to end in one buffer and finds them through two lists of end offsets, one
 * for cells and one for records. A Record and the views it returns point into their Records, so
 * they must not outlive it or be used after it changes.
 */
#include "ingest/internal/records.h"

namespace dormel::ingest {

std::string_view Records::Record::operator[](size_t i) const {
  const Records& r = *records_;
  size_t cell = begin_ + i;
  // With cell ends 3, 3, 7, cell 1 is empty and cell 2 covers bytes 3 to 6.
  size_t start = cell == 0 ? 0 : r.cellEnds_[cell - 1];
  return std::string_view(r.text_).substr(start, r.cellEnds_[cell] - start);
}

Records::Record Records::operator[](size_t i) const {
  return Record(this, i == 0 ? 0 : recordEnds_[i - 1], recordEnds_[i]);
}

Records Records::Of(const std::vector<std::vector<std::string_view>>& rows) {
  Records out;
  for (const auto& row : rows) {
    for (std::string_view cell : row) {
      out.Append(cell);
      out.EndCell();
    }
    out.EndRecord();
  }
  return out;
}

void Records::Reserve(size_t textBytes, size_t cells, size_t records) {
  text_.reserve(textBytes);
  cellEnds_.reserve(cells);
  recordEnds_.reserve(records);
}

void Records::Clear() {
  text_.clear();
  cellEnds_.clear();
  recordEnds_.clear();
}

}  // namespace dormel::ingest
