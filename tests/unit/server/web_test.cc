/*
 * Checks how files compiled into the program are served over HTTP: their content type, the lookup
 * by request path and the choice between plain and gzip bytes. Most tests open a small array of
 * EmbeddedFile as a WebTree, pass a Request to ServeStatic and inspect the Response it fills in.
 * The last test does the same with the program's real files and compares each answer with the file
 * on disk, undoing gzip through Inflate.
 */
#include "server/web.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace dormel::server {
namespace {

const unsigned char kPage[] = "<!doctype html>";
const unsigned char kScript[] = "run()";
const unsigned char kImage[] = {0xff, 0xd8, 0xff};

// The text arrays are string literals, so one is taken off their size to leave out the terminating
// zero; the image has none. The page must stay first, because NeedsThePage drops it by skipping
// one entry.
const EmbeddedFile kFiles[] = {
    {"index.html", kPage, sizeof kPage - 1},
    {"app.js", kScript, sizeof kScript - 1},
    {"donate/c1.jpeg", kImage, sizeof kImage},
};

TEST(ContentTypeFor, ByExtension) {
  // The extension is compared without regard to case, and a dot in a directory name does not count
  // as one. Unknown and missing extensions get the general binary type.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"app.css", "text/css; charset=utf-8"},
      {"donate/c1.jpeg", "image/jpeg"},
      {"X.JPG", "image/jpeg"},
      {"icon.svg", "image/svg+xml"},
      {"data.bin", "application/octet-stream"},
      {"dir.d/noext", "application/octet-stream"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(ContentTypeFor(path), want) << path;
}

TEST(WebTree, NeedsThePage) {
  auto missing = WebTree::Open(std::span(kFiles).subspan(1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open index.html: file does not exist");
  EXPECT_TRUE(WebTree::Open(kFiles));
}

TEST(ServeStatic, ByPath) {
  auto tree = WebTree::Open(kFiles);
  ASSERT_TRUE(tree);
  struct Case {
    std::string path;
    unsigned status;
    std::string type, body;
  };
  // Percent escapes are decoded before the lookup, so %63 finds the "c" of c1.jpeg, while the
  // invalid %zz is simply not found. Directories are not listed, and a path with ".." matches no
  // file. The page has one address, "/", and its file name redirects there.
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8", "<!doctype html>"},
      {"/app.js", 200, "text/javascript; charset=utf-8", "run()"},
      {"/donate/c1.jpeg", 200, "image/jpeg", "\xff\xd8\xff"},
      {"/donate/%631.jpeg", 200, "image/jpeg", "\xff\xd8\xff"},
      {"/donate/c9.jpeg", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/donate/", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/donate", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/../web/app.js", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/api/nothing", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/%zz", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/index.html", 301, "", ""},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = "GET";
    req.path = c.path;
    Response res;
    ServeStatic(*tree, req, res);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.contentType, c.type) << c.path;
    EXPECT_EQ(res.body, c.body) << c.path;
  }
}

TEST(AcceptsGzip, ByCodingAndQuality) {
  // A quality of zero, however many decimals it has, refuses the coding. An entry naming gzip
  // outranks the wildcard, so "gzip;q=0, *" is still a refusal. Names must match in full, which is
  // why gzipx is not accepted.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"gzip", true},
      {"gzip, deflate, br, zstd", true},
      {"deflate,GZIP", true},
      {"br;q=1.0, gzip;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0, *", false},
      {"*;q=0", false},
      {"deflate, br", false},
      {"", false},
      {"gzipx, identity", false},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(AcceptsGzip(header), want) << header;
}

// A script as its author wrote it: comments, indentation and a template literal over lines.
const unsigned char kWritten[] = "// what it does\n  const s = `a\n\n  // b`;\n\n/* c */ go(s);\n";
// Nothing inflates these bytes; they only have to differ from kWritten and come back unchanged.
const unsigned char kPacked[] = {0x1f, 0x8b, 0x08};  // stands for the compressed copy

TEST(ServeStatic, FilesAsWritten) {
  // The page's entry leaves out the compressed copy, which the tree then reports as empty.
  const EmbeddedFile files[] = {{"index.html", kPage, sizeof kPage - 1},
                                {"js/main.js", kWritten, sizeof kWritten - 1, kPacked, sizeof kPacked}};
  auto tree = WebTree::Open(files);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->Find("js/main.js")->bytes, std::string_view(reinterpret_cast<const char*>(kWritten)));
  EXPECT_EQ(tree->Find("index.html")->bytes, "<!doctype html>");
  EXPECT_TRUE(tree->Find("index.html")->gzip.empty());

  struct Case {
    std::string accept;  // empty: no Accept-Encoding header
    bool gzip;
  };
  for (const Case& c : std::vector<Case>{{"", false}, {"gzip, deflate", true}, {"gzip;q=0", false}, {"br", false}}) {
    Request req;
    req.method = "GET";
    req.path = "/js/main.js";
    // The name is in lower case here and capitalised in the last test, so the header lookup must
    // ignore case.
    if (!c.accept.empty()) req.headers = {{"accept-encoding", c.accept}};
    Response res;
    ServeStatic(*tree, req, res);
    EXPECT_EQ(res.status, 200u) << c.accept;
    EXPECT_EQ(res.contentType, "text/javascript; charset=utf-8") << c.accept;
    EXPECT_EQ(res.body, c.gzip ? std::string("\x1f\x8b\x08") : std::string(reinterpret_cast<const char*>(kWritten)))
        << c.accept;
    // Vary is sent with the plain answer too, since a cache has to know that another client may
    // get different bytes. The order counts in this comparison, and the last test relies on
    // Content-Encoding coming last.
    const Headers want = c.gzip ? Headers{{"Vary", "Accept-Encoding"}, {"Content-Encoding", "gzip"}}
                                : Headers{{"Vary", "Accept-Encoding"}};
    EXPECT_EQ(res.headers, want) << c.accept;
  }

  // A file without a compressed copy is the same to every client.
  Request req;
  req.method = "GET";
  req.path = "/";
  req.headers = {{"Accept-Encoding", "gzip"}};
  Response res;
  ServeStatic(*tree, req, res);
  EXPECT_EQ(res.body, "<!doctype html>");
  // Not even Vary is sent here.
  EXPECT_TRUE(res.headers.empty());
}

// Unpacks a complete gzip stream in pieces of up to 16384 bytes. The loop runs while zlib reports
// progress; a damaged or shortened stream leaves it with another code, fails the check below and
// returns what was unpacked so far.
std::string Inflate(std::string_view gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);  // gzip wrapper
  // zlib's input pointer is not const by default, though inflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the space left over, so with 16000 bytes unused only the first 384 are
    // appended.
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Binary mode keeps line ends as they are on Windows, which a byte for byte comparison needs. A
// file that can't be opened reads as empty.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's own web folder: every file in it is compiled in, and served byte for byte as it
// is in the folder, plain or (scripts, style sheets and the page) through gzip.
TEST(EmbeddedWebFiles, ServedAsWritten) {
  const std::filesystem::path dir = DORMEL_WEB_DIR;
  std::vector<std::string> onDisk;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // Embedded paths are relative with forward slashes, so the names on disk are brought into the
    // same form on every platform.
    if (e.is_regular_file()) onDisk.push_back(e.path().lexically_relative(dir).generic_string());
  }
  std::vector<std::string> embedded;
  for (const auto& f : EmbeddedWebFiles()) embedded.emplace_back(f.path);
  // A directory is walked in no fixed order, so both lists are sorted before they are compared. A
  // file missing from either side then shows up as a difference.
  std::sort(onDisk.begin(), onDisk.end());
  std::sort(embedded.begin(), embedded.end());
  EXPECT_EQ(embedded, onDisk);

  auto tree = WebTree::Open(EmbeddedWebFiles());
  ASSERT_TRUE(tree);
  for (const auto& path : embedded) {
    const std::string written = ReadFile(dir / path);
    // These types must have a compressed copy and all others must not, so a change in what gets
    // compressed has to be made here too.
    const bool text =
        path.ends_with(".js") || path.ends_with(".css") || path.ends_with(".html") || path.ends_with(".json");
    EXPECT_EQ(!tree->Find(path)->gzip.empty(), text) << path;
    for (const char* accept : {"", "gzip, deflate, br"}) {
      Request req;
      req.method = "GET";
      req.path = path == "index.html" ? "/" : "/" + path;  // /index.html is a redirect to /
      if (*accept) req.headers = {{"Accept-Encoding", accept}};
      Response res;
      ServeStatic(*tree, req, res);
      ASSERT_EQ(res.status, 200u) << path;
      // The last header tells the two forms apart, because a plain answer for a text file ends
      // with Vary.
      const bool packed = !res.headers.empty() && res.headers.back().first == "Content-Encoding";
      // Gzip is expected only when the file has a packed copy and the request carried the header.
      EXPECT_EQ(packed, text && *accept) << path << " " << accept;
      EXPECT_TRUE(packed ? Inflate(res.body) == written : res.body == written) << path << " " << accept;
    }
  }
}

}  // namespace
}  // namespace dormel::server
