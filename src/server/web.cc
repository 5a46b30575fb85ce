/*
 * Serves the dashboard's files from memory. WebTree::Open indexes the embedded files by path, each
 * with its content type and, where there is one, its gzip form. ServeStatic finds the requested
 * path in that index and uses AcceptsGzip to choose which form to send.
 */
#include "server/web.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/ascii.h"

namespace dormel::server {

// Only a dot in the last path element counts: `app.min.JS` is JavaScript, while `a.b/c` has no
// extension and gets the general binary type. The result points to static text, so WebTree can
// keep it.
std::string_view ContentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (base::EqualFoldASCII(e, ext)) return type;
    }
  }
  return "application/octet-stream";
}

namespace {

// `s` without the spaces and tabs around it.
std::string_view TrimSpace(std::string_view s) {
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// `gzip;q=0, *` is refused because gzip's own entry outranks the star, `br, *` is accepted through
// the star, and `br` alone is refused. If a coding is repeated, its last entry counts.
bool AcceptsGzip(std::string_view acceptEncoding) {
  // gzip named on its own decides; otherwise "*" does.
  std::optional<bool> gzip, any;
  for (size_t at = 0; at <= acceptEncoding.size();) {
    size_t end = std::min(acceptEncoding.find(',', at), acceptEncoding.size());
    std::string_view item = acceptEncoding.substr(at, end - at);
    // Steps past the comma, or past the end after the last item, which ends the loop.
    at = end + 1;
    size_t semi = std::min(item.find(';'), item.size());
    std::string_view coding = TrimSpace(item.substr(0, semi));
    const bool isGzip = base::EqualFoldASCII(coding, "gzip") || base::EqualFoldASCII(coding, "x-gzip");
    if (!isGzip && coding != "*") continue;
    // A quality of zero ("q=0", "q=0.0", "q=0.000") refuses the coding; any other accepts it.
    std::string_view params = item.substr(semi);
    bool accepted = true;
    while (!params.empty()) {
      params.remove_prefix(1);  // the ';'
      size_t next = std::min(params.find(';'), params.size());
      std::string_view param = TrimSpace(params.substr(0, next));
      params.remove_prefix(next);
      if (param.size() < 2 || !base::EqualFoldASCII(param.substr(0, 2), "q=")) continue;
      std::string_view q = TrimSpace(param.substr(2));
      // A value made up only of zeros and dots is zero: "0.000" refuses, while the 5 in "0.5"
      // accepts.
      accepted = q.empty() || q.find_first_not_of("0.") != std::string_view::npos;
    }
    (isGzip ? gzip : any) = accepted;
  }
  return gzip.value_or(any.value_or(false));
}

// The tree keeps views of the embedded bytes, not copies, so these must outlive it. If a path
// occurs twice, the later file wins. A missing index.html fails here and not at the first request
// for "/".
base::Result<WebTree> WebTree::Open(std::span<const EmbeddedFile> files) {
  WebTree tree;
  for (const auto& f : files) {
    std::string_view bytes(reinterpret_cast<const char*>(f.data), f.size);
    std::string_view gzip;
    if (f.gzip) gzip = {reinterpret_cast<const char*>(f.gzip), f.gzipSize};
    tree.files_.insert_or_assign(std::string(f.path), File{bytes, gzip, ContentTypeFor(f.path)});
  }
  if (!tree.Find("index.html")) return base::Fail("open index.html: file does not exist");
  return tree;
}

const WebTree::File* WebTree::Find(std::string_view path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

// Looks names up in the tree and never in a file system, so a path with ".." simply finds nothing
// unless a file was embedded under that very name.
void ServeStatic(const WebTree& web, const Request& req, Response& res) {
  auto path = PercentDecode(req.path, false);
  if (!path || !path->starts_with('/')) return NotFound(res);
  if (*path == "/index.html") {
    res.status = 301;
    // Relative to /index.html this leads to "/", so the page has a single address.
    res.headers = {{"Location", "./"}};
    return;
  }
  const WebTree::File* f = web.Find(*path == "/" ? std::string_view("index.html") : std::string_view(*path).substr(1));
  if (!f) return NotFound(res);
  res.status = 200;
  res.contentType = std::string(f->contentType);
  if (f->gzip.empty()) {
    res.body = std::string(f->bytes);
    return;
  }
  // Set for the plain form as well, because the choice depends on the request header; without it a
  // cache could give gzip bytes to a client that doesn't accept them.
  res.headers.emplace_back("Vary", "Accept-Encoding");
  auto accept = req.Header("Accept-Encoding");
  if (accept && AcceptsGzip(*accept)) {
    res.headers.emplace_back("Content-Encoding", "gzip");
    res.body = std::string(f->gzip);
  } else {
    res.body = std::string(f->bytes);
  }
}

}  // namespace dormel::server
