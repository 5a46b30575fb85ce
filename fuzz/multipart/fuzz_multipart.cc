// The multipart form parser on arbitrary bodies. The first line, when it names a boundary, is
// the Content-Type; the rest is the body. The body is parsed whole and again in pieces whose
// sizes come from the input: both must give the same form or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/internal/multipart.h"

using namespace dormel::server::multipart;

namespace {

std::string Describe(const dormel::base::Result<Form>& r) {
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (const auto& [k, v] : r->values) out += k + "=" + v + ";";
  if (r->file) out += "file " + r->file->fileName + " " + r->file->content + (r->file->truncated ? " cut" : "");
  return out;
}

dormel::base::Result<Form> Parse(std::string_view boundary, std::string_view body, size_t piece) {
  Limits limits{64, 256};
  FormParser p(boundary, "file", limits);
  for (size_t i = 0; i < body.size(); i += piece) {
    if (auto st = p.Feed(body.substr(i, piece)); !st) return std::unexpected(st.error());
  }
  auto form = p.Finish();
  if (form && form->file && form->file->content.size() > limits.fileBytes) std::abort();
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string boundary = "XyZ";
  std::string_view body = input;
  if (nl != std::string_view::npos && nl < 200) {
    if (auto b = BoundaryOf(input.substr(0, nl))) boundary = *b;
    body = input.substr(nl + 1);
  }
  if (boundary.size() > 100) return 0;
  size_t piece = 1 + (size % 7);
  if (Describe(Parse(boundary, body, body.size() + 1)) != Describe(Parse(boundary, body, piece))) std::abort();
  (void)HeaderParams(input.substr(0, nl == std::string_view::npos ? input.size() : nl));
  (void)LastPathElement(body);
  return 0;
}
