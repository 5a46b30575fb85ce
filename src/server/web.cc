#include "server/web.h"

#include <algorithm>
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

namespace {

bool IsScript(std::string_view path) { return path.ends_with(".js"); }
bool IsSheet(std::string_view path) { return path.ends_with(".css"); }

}  // namespace

std::string CompactText(std::string_view path, std::string_view text) {
  const bool script = IsScript(path), sheet = IsSheet(path);
  if (!script && !sheet) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool inComment = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (sheet && !inComment && line.starts_with("/*")) inComment = true;
    if (inComment) {
      size_t close = line.find("*/");
      if (close == std::string_view::npos) continue;
      inComment = false;
      line.remove_prefix(close + 2);
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    }
    if (line.empty() || (script && line.starts_with("//"))) continue;
    out.append(line);
    if (end < text.size()) out.push_back('\n');
  }
  return out;
}

base::Result<WebTree> WebTree::Open(std::span<const EmbeddedFile> files) {
  WebTree tree;
  for (const auto& f : files) {
    std::string_view bytes(reinterpret_cast<const char*>(f.data), f.size);
    if (IsScript(f.path) || IsSheet(f.path)) bytes = tree.compacted_.emplace_back(CompactText(f.path, bytes));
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
