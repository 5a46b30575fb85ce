#pragma once

// The dashboard's files: compiled into the program by cmake/embed.cmake and served from memory.

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/http.h"

namespace dormel::server {

// One file of the dashboard as compiled into the program; `path` is relative to the web folder
// and uses '/'. `gzip` holds the same bytes gzip-compressed at build time, or is null when the
// file is not worth compressing (images, and text that would not shrink).
struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  size_t size;
  const unsigned char* gzip = nullptr;
  size_t gzipSize = 0;
};

// The files of the web folder, generated at build time (the dormel_webfiles library).
std::span<const EmbeddedFile> EmbeddedWebFiles();

// The Content-Type for a file name, by its extension.
std::string_view ContentTypeFor(std::string_view path);

// Whether an Accept-Encoding header value accepts gzip: a "gzip" or "*" coding whose quality is
// not zero.
bool AcceptsGzip(std::string_view acceptEncoding);

// The dashboard's read-only file tree. Every file is served as written; a client that accepts
// gzip gets the compressed copy made at build time, when there is one.
class WebTree {
 public:
  // Fails when the files lack the page itself, index.html.
  static base::Result<WebTree> Open(std::span<const EmbeddedFile> files);

  struct File {
    std::string_view bytes;
    std::string_view gzip;  // empty when the file has no compressed copy
    std::string_view contentType;
  };
  // A file by its path in the tree ("js/main.js", "donate/c1.jpeg").
  const File* Find(std::string_view path) const;

 private:
  std::map<std::string, File, std::less<>> files_;  // views of the compiled-in bytes
};

// Serves the tree by URL path: "/" is index.html, a path that names no file is 404. A file with a
// compressed copy is answered with it when the request accepts gzip, and says that the answer
// varies with Accept-Encoding.
void ServeStatic(const WebTree& web, const Request& req, Response& res);

}  // namespace dormel::server
