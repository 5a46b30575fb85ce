#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "server/http.h"

namespace dormel::server::multipart {

inline constexpr size_t kMemoryLimit = size_t{16} << 20;
inline constexpr size_t kMaxPartHeaderBytes = 16 << 10;

// The boundary named by a multipart/form-data Content-Type.
base::Result<std::string> BoundaryOf(std::string_view contentType);

// The parameters after the first `;` of a header value such as Content-Disposition: names lower
// case, quoted values unescaped. Nothing when the text is malformed or names a parameter twice.
std::optional<std::vector<std::pair<std::string, std::string>>> HeaderParams(std::string_view value);

struct FilePart {
  std::string fileName;  // the last path element of the name the client sent
  std::string content;   // at most the file limit
  bool truncated = false;
};

// A parsed form: the text fields in order, and the first file part of one chosen field.
struct Form {
  std::vector<std::pair<std::string, std::string>> values;
  std::optional<FilePart> file;

  std::optional<std::string_view> Value(std::string_view name) const;
};

struct Limits {
  size_t fileBytes = kMemoryLimit;   // bytes kept of the chosen file; the rest are dropped
  size_t valueBytes = kMemoryLimit;  // all text fields together; more is an error
};

// Reads a multipart/form-data body fed in pieces of any size; the result does not depend on
// where the pieces are cut. Parts without a form-data name are skipped, and so are file parts
// other than the first one of the chosen field.
class FormParser {
 public:
  FormParser(std::string_view boundary, std::string fileField, Limits limits = {});

  base::Result<void> Feed(std::string_view data);
  // The end of the body: the closing delimiter must have been seen.
  base::Result<Form> Finish();

 private:
  enum class State { Preamble, Headers, Content, Done };
  enum class Kind { Skip, Value, File };
  enum class Line { NeedMore, NotDelimiter, Delimiter, Close };

  base::Result<void> Step(bool atEnd);
  Line Classify(size_t after, size_t& lineEnd) const;
  base::Result<void> BeginPart(std::string_view headerBlock);
  base::Result<void> Content(std::string_view bytes);
  void EndPart();

  std::string delim_;  // CR LF "--" boundary
  std::string fileField_;
  Limits limits_;
  State state_ = State::Preamble;
  std::string buf_;
  Kind kind_ = Kind::Skip;
  std::string partName_;
  std::string value_;
  size_t valueBytes_ = 0;
  Form form_;
  std::optional<base::Error> err_;
};

// Reads the whole body as a form whose file part is `fileField`.
base::Result<Form> ReadForm(std::string_view contentType, Body& body, std::string_view fileField, Limits limits = {});

// The last element of a path, with '/' and '\' both taken as separators.
std::string LastPathElement(std::string_view path);

}  // namespace dormel::server::multipart
