#pragma once

// The dashboard's files: compiled into the program by cmake/embed.cmake and served from memory.

#include <cstddef>
#include <list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/http.h"

namespace dormel::server {

// One file of the dashboard as compiled into the program; `path` is relative to the web folder
// and uses '/'.
struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  size_t size;
};

// The files of the web folder, generated at build time (the dormel_webfiles library).
std::span<const EmbeddedFile> EmbeddedWebFiles();

// The Content-Type for a file name, by its extension.
std::string_view ContentTypeFor(std::string_view path);

// A script or style sheet without what only its reader needs: each line's indentation, blank
// lines, lines that are wholly a `//` comment (scripts) and comment blocks that start a line
// (style sheets). Line breaks stay, so a script means what it meant. Other files come back as
// they are.
std::string CompactText(std::string_view path, std::string_view text);

// The dashboard's read-only file tree; scripts and style sheets are served compacted.
class WebTree {
 public:
  // Fails when the files lack the page itself, index.html.
  static base::Result<WebTree> Open(std::span<const EmbeddedFile> files);

  struct File {
    std::string_view bytes;
    std::string_view contentType;
  };
  // A file by its path in the tree ("app.js", "donate/c1.jpeg").
  const File* Find(std::string_view path) const;

 private:
  std::map<std::string, File, std::less<>> files_;
  std::list<std::string> compacted_;  // owns the bytes of the compacted files; nodes never move
};

// Serves the tree by URL path: "/" is index.html, a path that names no file is 404.
void ServeStatic(const WebTree& web, const Request& req, Response& res);

}  // namespace dormel::server
