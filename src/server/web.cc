#include "server/web.h"

#include <array>
#include <utility>

#include "base/ascii.h"

namespace dormel::server {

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

base::Result<WebTree> WebTree::Open(std::span<const EmbeddedFile> files) {
  WebTree tree;
  for (const auto& f : files) {
    std::string_view bytes(reinterpret_cast<const char*>(f.data), f.size);
    tree.files_.insert_or_assign(std::string(f.path), File{bytes, ContentTypeFor(f.path)});
  }
  if (!tree.Find("index.html")) return base::Fail("open index.html: file does not exist");
  return tree;
}

const WebTree::File* WebTree::Find(std::string_view path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

void ServeStatic(const WebTree& web, const Request& req, Response& res) {
  auto path = PercentDecode(req.path, false);
  if (!path || !path->starts_with('/')) return NotFound(res);
  if (*path == "/index.html") {
    res.status = 301;
    res.headers = {{"Location", "./"}};
    return;
  }
  const WebTree::File* f = web.Find(*path == "/" ? std::string_view("index.html") : std::string_view(*path).substr(1));
  if (!f) return NotFound(res);
  res.status = 200;
  res.contentType = std::string(f->contentType);
  res.body = std::string(f->bytes);
}

}  // namespace dormel::server
