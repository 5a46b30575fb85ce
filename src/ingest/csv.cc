#include "ingest/internal/csv.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "ingest/internal/text.h"

namespace dormel::ingest {

namespace {

// One physical line without its end ("\n" or "\r\n"); `newline` tells whether an end followed.
struct Line {
  std::string_view text;
  bool newline = false;
};

class LineReader {
 public:
  explicit LineReader(std::string_view content) : rest_(content) {}

  std::optional<Line> Next() {
    if (rest_.empty()) return std::nullopt;
    Line line;
    size_t nl = rest_.find('\n');
    if (nl == std::string_view::npos) {
      line.text = rest_;
      rest_ = {};
    } else {
      line.text = rest_.substr(0, nl);
      line.newline = true;
      rest_.remove_prefix(nl + 1);
    }
    // A CR before the line feed belongs to the line end, as does a lone CR at the very end.
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
};

// Reads the fields of one record that starts on `line` into `out`; false on a quoting error.
bool ReadRecord(Line line, LineReader& lines, Records& out) {
  std::string_view rest = line.text;
  bool newline = line.newline;
  while (true) {
    rest.remove_prefix(LeadingSpace(rest));
    if (rest.empty() || rest.front() != '"') {
      size_t comma = rest.find_first_of(",\"");
      if (comma != std::string_view::npos && rest[comma] == '"') return false;  // a bare quote
      std::string_view field = rest.substr(0, comma);
      out.Append(field);
      out.EndCell();
      if (comma == std::string_view::npos) return true;
      rest.remove_prefix(comma + 1);
      continue;
    }
    rest.remove_prefix(1);
    while (true) {
      size_t quote = rest.find('"');
      if (quote != std::string_view::npos) {
        out.Append(rest.substr(0, quote));
        rest.remove_prefix(quote + 1);
        if (!rest.empty() && rest.front() == '"') {
          out.Append('"');
          rest.remove_prefix(1);
        } else if (!rest.empty() && rest.front() == ',') {
          rest.remove_prefix(1);
          out.EndCell();
          break;
        } else if (rest.empty()) {
          out.EndCell();
          return true;
        } else {
          return false;
        }
      } else if (!rest.empty() || newline) {
        // The quoted field goes on past the end of the line.
        out.Append(rest);
        if (newline) out.Append('\n');
        std::optional<Line> next = lines.Next();
        rest = next ? next->text : std::string_view();
        newline = next && next->newline;
      } else {
        return false;  // the file ends inside a quoted field
      }
    }
  }
}

}  // namespace

Records ReadCsv(std::string_view content) {
  Records out;
  // Cell offsets are 32-bit.
  if (content.size() >= std::numeric_limits<uint32_t>::max()) return out;
  // Every cell ends at a comma or a line end, so these bounds hold; reserving them spares
  // large uploads the copying of growing buffers.
  size_t lineEnds = static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1;
  size_t commas = static_cast<size_t>(std::count(content.begin(), content.end(), ','));
  out.Reserve(content.size(), commas + lineEnds, lineEnds);
  LineReader lines(content);
  while (std::optional<Line> line = lines.Next()) {
    if (line->text.empty()) continue;
    if (!ReadRecord(*line, lines, out)) {
      out.Clear();
      return out;
    }
    out.EndRecord();
  }
  return out;
}

}  // namespace dormel::ingest
