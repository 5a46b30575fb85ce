#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dormel::ingest {

// The records of an uploaded table, each a list of cell texts. All texts share one buffer, so a
// large upload of tiny cells costs a few bytes per cell rather than a string and a list each.
class Records {
 public:
  class Record {
   public:
    size_t Size() const { return end_ - begin_; }
    bool Empty() const { return begin_ == end_; }
    std::string_view operator[](size_t i) const;

   private:
    friend class Records;
    Record(const Records* records, size_t begin, size_t end) : records_(records), begin_(begin), end_(end) {}
    const Records* records_;
    size_t begin_, end_;
  };

  // Builds records from literal cell texts.
  static Records Of(const std::vector<std::vector<std::string_view>>& rows);

  size_t Size() const { return recordEnds_.size(); }
  bool Empty() const { return recordEnds_.empty(); }
  Record operator[](size_t i) const;

  // Bytes of cell text and number of cells held so far.
  size_t TextBytes() const { return text_.size(); }
  size_t CellCount() const { return cellEnds_.size(); }

  // Adds text to the cell being written; EndCell closes it, EndRecord closes the record.
  void Append(std::string_view text) { text_.append(text); }
  void Append(char c) { text_.push_back(c); }
  void EndCell() { cellEnds_.push_back(static_cast<uint32_t>(text_.size())); }
  void EndRecord() { recordEnds_.push_back(static_cast<uint32_t>(cellEnds_.size())); }
  void Clear();
  // Makes room for this much text, this many cells and this many records.
  void Reserve(size_t textBytes, size_t cells, size_t records);

 private:
  std::string text_;
  std::vector<uint32_t> cellEnds_;    // end of each cell's text in text_
  std::vector<uint32_t> recordEnds_;  // end of each record's cells in cellEnds_
};

}  // namespace dormel::ingest
