/*
 * Reads a multipart/form-data body piece by piece into a Form that holds its text values and at
 * most one file. ReadForm takes the boundary from the Content-Type, passes the body to
 * FormParser::Feed in chunks and ends with Finish. Both run Step, a state machine that finds the
 * delimiter lines and hands what lies between them to BeginPart, Content and EndPart. Bytes whose
 * meaning isn't settled yet wait in buf_ for the next call, so a delimiter may be split across
 * chunks. The parser keeps its first error in err_ and returns it from then on.
 */
#include "server/internal/multipart.h"

#include <algorithm>

#include "base/ascii.h"

namespace dormel::server::multipart {

namespace {

constexpr size_t kMaxPadding = 256;  // blanks allowed after a boundary before its line end

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Bytes from 0x7f up end a token just as blanks and separators do, so a parameter value with
// non-ASCII letters has to be quoted.
bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view TakeToken(std::string_view& rest) {
  size_t n = 0;
  while (n < rest.size() && IsTokenChar(rest[n])) ++n;
  std::string_view tok = rest.substr(0, n);
  rest.remove_prefix(n);
  return tok;
}

// A quoted string after its opening quote. A backslash escapes a quote or a backslash and is
// kept before any other character, so that Windows paths survive.
std::optional<std::string> TakeQuoted(std::string_view& rest) {
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '"') {
      rest.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) c = rest[++i];
    out.push_back(c);
  }
  return std::nullopt;
}

// The part's header lines; continuation lines are joined to the line before.
std::optional<Headers> ParseHeaderBlock(std::string_view block) {
  Headers out;
  while (!block.empty()) {
    size_t end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    // front() needs a non-empty line. Step cuts the block at its first blank line and passes an
    // empty block when there are no headers, so no empty line gets here.
    if (IsBlank(line.front())) {
      if (out.empty()) return std::nullopt;
      out.back().second += " ";
      out.back().second += TrimBlanks(line);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = TrimBlanks(line.substr(0, colon));
    if (name.empty()) return std::nullopt;
    out.emplace_back(std::string(name), std::string(TrimBlanks(line.substr(colon + 1))));
  }
  return out;
}

}  // namespace

// Gives the parameters after the first semicolon, names in lower case: `form-data; Name="a";
// filename=b.csv` yields name=a and filename=b.csv. No parameters give an empty list and a
// trailing semicolon is accepted; a missing value, an open quote or a repeated name gives nullopt.
std::optional<std::vector<std::pair<std::string, std::string>>> HeaderParams(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> params;
  size_t semi = value.find(';');
  if (semi == std::string_view::npos) return params;
  std::string_view rest = value.substr(semi + 1);
  for (;;) {
    rest = TrimBlanks(rest);
    if (rest.empty()) return params;
    std::string name = base::LowerASCII(TakeToken(rest));
    if (name.empty()) return std::nullopt;
    rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest = TrimBlanks(rest.substr(1));
    std::string v;
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      auto quoted = TakeQuoted(rest);
      if (!quoted) return std::nullopt;
      v = std::move(*quoted);
    } else {
      v = std::string(TakeToken(rest));
      if (v.empty()) return std::nullopt;
    }
    for (const auto& p : params) {
      if (p.first == name) return std::nullopt;
    }
    params.emplace_back(std::move(name), std::move(v));
    rest = TrimBlanks(rest);
    if (rest.empty()) return params;
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
  }
}

base::Result<std::string> BoundaryOf(std::string_view contentType) {
  std::string_view media = TrimBlanks(contentType.substr(0, contentType.find(';')));
  if (!base::EqualFoldASCII(media, "multipart/form-data"))
    return base::Fail("request Content-Type isn't multipart/form-data");
  auto params = HeaderParams(contentType);
  if (!params) return base::Fail("malformed Content-Type parameters");
  for (const auto& [k, v] : *params) {
    if (k == "boundary" && !v.empty()) return v;
  }
  return base::Fail("no multipart boundary param in Content-Type");
}

// Both kinds of slash separate, whatever the platform: `C:\x\a.csv` gives a.csv, `dir/` gives dir,
// and a path of slashes alone gives an empty name.
std::string LastPathElement(std::string_view path) {
  auto isSep = [](char c) { return c == '/' || c == '\\'; };
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  return std::string(path.substr(i));
}

// The first of several fields with the same name wins. The view points into this form and must not
// outlive it.
std::optional<std::string_view> Form::Value(std::string_view name) const {
  for (const auto& [k, v] : values) {
    if (k == name) return std::string_view(v);
  }
  return std::nullopt;
}

// The delimiter includes the line end before it, which therefore never counts as content. buf_
// starts with a line end of its own so that a delimiter at the very start of the body matches too.
FormParser::FormParser(std::string_view boundary, std::string fileField, Limits limits)
    : delim_("\r\n--" + std::string(boundary)), fileField_(std::move(fileField)), limits_(limits), buf_("\r\n") {}

base::Result<void> FormParser::Feed(std::string_view data) {
  if (err_) return std::unexpected(*err_);
  buf_.append(data);
  auto st = Step(false);
  if (!st) err_ = st.error();
  return st;
}

// Only a closing delimiter leads to State::Done, so a body cut off earlier is an error. The form
// is moved out: call this once.
base::Result<Form> FormParser::Finish() {
  if (err_) return std::unexpected(*err_);
  if (auto st = Step(true); !st) {
    err_ = st.error();
    return std::unexpected(*err_);
  }
  if (state_ != State::Done) {
    err_ = base::MakeError("multipart: unexpected end of body");
    return std::unexpected(*err_);
  }
  return std::move(form_);
}

// Judges what follows a delimiter match and sets lineEnd only for Close and Delimiter. With
// boundary "x", `--x--` closes, `--x` and a line end delimits, `--xy` is content, and `--x` at the
// end of the buffer needs more.
FormParser::Line FormParser::Classify(size_t after, size_t& lineEnd) const {
  size_t i = after;
  if (i >= buf_.size()) return Line::NeedMore;
  if (buf_[i] == '-') {
    if (i + 1 >= buf_.size()) return Line::NeedMore;
    if (buf_[i + 1] != '-') return Line::NotDelimiter;
    lineEnd = i + 2;
    return Line::Close;
  }
  for (size_t pad = 0; i < buf_.size() && IsBlank(buf_[i]); ++i) {
    // Without this limit, endless blanks would keep answering NeedMore while Step holds them all
    // in buf_. The 257th blank makes the line content.
    if (++pad > kMaxPadding) return Line::NotDelimiter;
  }
  if (i >= buf_.size()) return Line::NeedMore;
  if (buf_[i] != '\r') return Line::NotDelimiter;
  if (i + 1 >= buf_.size()) return Line::NeedMore;
  if (buf_[i + 1] != '\n') return Line::NotDelimiter;
  lineEnd = i + 2;
  return Line::Delimiter;
}

base::Result<void> FormParser::Step(bool atEnd) {
  for (;;) {
    if (state_ == State::Done) {
      buf_.clear();  // the epilogue is ignored
      return {};
    }
    if (state_ == State::Headers) {
      size_t blockEnd = 0, skip = 2;
      if (!buf_.starts_with("\r\n")) {
        size_t p = buf_.find("\r\n\r\n");
        if (p == std::string::npos) {
          // A block of the largest allowed size has its blank line within these first
          // kMaxPartHeaderBytes + 4 bytes. If none is there, the block is too large whatever
          // follows.
          if (buf_.size() >= kMaxPartHeaderBytes + 4) return base::Fail("multipart: part headers too large");
          return {};
        }
        if (p > kMaxPartHeaderBytes) return base::Fail("multipart: part headers too large");
        blockEnd = p, skip = p + 4;
      }
      // The view points into buf_, so the bytes may be erased only after BeginPart has copied what
      // it needs.
      DORMEL_TRY(BeginPart(std::string_view(buf_).substr(0, blockEnd)));
      buf_.erase(0, skip);
      state_ = State::Content;
      continue;
    }
    // Preamble or content: everything up to the next delimiter line.
    size_t pos = buf_.find(delim_);
    size_t lineEnd = 0;
    Line line = Line::NotDelimiter;
    while (pos != std::string::npos) {
      line = Classify(pos + delim_.size(), lineEnd);
      if (line == Line::Delimiter || line == Line::Close || (line == Line::NeedMore && !atEnd)) break;
      pos = buf_.find(delim_, pos + 1);
    }
    if (pos == std::string::npos || line == Line::NeedMore) {
      // Keep what may still turn out to begin a delimiter.
      size_t keep = pos == std::string::npos ? std::min(buf_.size(), delim_.size() - 1) : buf_.size() - pos;
      // With boundary "x" the delimiter has 5 bytes: of 100 bytes without a match the last 4 stay
      // and 96 go on. A match still waiting for the rest of its line stays whole.
      size_t done = buf_.size() - keep;
      DORMEL_TRY(Content(std::string_view(buf_).substr(0, done)));
      buf_.erase(0, done);
      return {};
    }
    DORMEL_TRY(Content(std::string_view(buf_).substr(0, pos)));
    // Content and EndPart belong to the part that ends here, so they run before state_ changes.
    // After the preamble there is no part to end.
    if (state_ == State::Content) EndPart();
    buf_.erase(0, lineEnd);
    state_ = line == Line::Close ? State::Done : State::Headers;
  }
}

// Decides what becomes of the part's content. A part with no usable name, a file for another field
// or a second file is skipped without an error; only a malformed header block fails.
base::Result<void> FormParser::BeginPart(std::string_view headerBlock) {
  auto headers = ParseHeaderBlock(headerBlock);
  if (!headers) return base::Fail("multipart: malformed part header");
  kind_ = Kind::Skip;
  std::string name;
  std::optional<std::string> fileName;
  for (const auto& [k, v] : *headers) {
    if (!base::EqualFoldASCII(k, "Content-Disposition")) continue;
    std::string_view type = TrimBlanks(std::string_view(v).substr(0, v.find(';')));
    auto params = HeaderParams(v);
    if (base::EqualFoldASCII(type, "form-data") && params) {
      for (auto& [pk, pv] : *params) {
        if (pk == "name") name = pv;
        // Browsers send an empty filename for a file input with nothing chosen; such a part is
        // then kept as a plain value.
        if (pk == "filename" && !pv.empty()) fileName = pv;
      }
    }
    break;
  }
  if (name.empty()) return {};
  if (!fileName) {
    kind_ = Kind::Value;
    partName_ = std::move(name);
    value_.clear();
  } else if (name == fileField_ && !form_.file) {
    kind_ = Kind::File;
    form_.file = FilePart{LastPathElement(*fileName), {}, false};
  }
  return {};
}

base::Result<void> FormParser::Content(std::string_view bytes) {
  if (state_ != State::Content || bytes.empty()) return {};
  if (kind_ == Kind::Value) {
    // Counts the bytes of all value parts together, so many small fields reach the limit just as
    // one large field does.
    valueBytes_ += bytes.size();
    if (valueBytes_ > limits_.valueBytes) return base::Fail("multipart: message too large");
    value_.append(bytes);
  } else if (kind_ == Kind::File) {
    FilePart& f = *form_.file;
    // The content never grows past fileBytes, so this can't go below zero. With a limit of 10 and
    // 8 bytes held, 5 more leave room for 2: those are appended and the file is marked truncated,
    // not refused.
    size_t room = limits_.fileBytes - f.content.size();
    if (bytes.size() > room) f.truncated = true;
    f.content.append(bytes.substr(0, std::min(room, bytes.size())));
  }
  return {};
}

void FormParser::EndPart() {
  // A value joins the form only once its closing delimiter is found; a file has been in form_
  // since BeginPart.
  if (kind_ == Kind::Value) form_.values.emplace_back(std::move(partName_), std::move(value_));
  kind_ = Kind::Skip;
}

base::Result<Form> ReadForm(std::string_view contentType, Body& body, std::string_view fileField, Limits limits) {
  FormParser parser(DORMEL_TRY(BoundaryOf(contentType)), std::string(fileField), limits);
  char buf[16384];
  for (;;) {
    size_t got = DORMEL_TRY(body.Read(buf));
    // A read of zero bytes is the end of the body.
    if (got == 0) return parser.Finish();
    DORMEL_TRY(parser.Feed(std::string_view(buf, got)));
  }
}

}  // namespace dormel::server::multipart
