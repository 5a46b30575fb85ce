#include "server/web.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dormel::server {
namespace {

const unsigned char kPage[] = "<!doctype html>";
const unsigned char kScript[] = "run()";
const unsigned char kImage[] = {0xff, 0xd8, 0xff};

const EmbeddedFile kFiles[] = {
    {"index.html", kPage, sizeof kPage - 1},
    {"app.js", kScript, sizeof kScript - 1},
    {"donate/c1.jpeg", kImage, sizeof kImage},
};

TEST(ContentTypeFor, ByExtension) {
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

TEST(CompactText, DropsWhatOnlyAReaderNeeds) {
  struct Case {
    std::string path, text, want;
  };
  const std::vector<Case> cases = {
      {"app.js", "// note\nfunction f() {\n  // inner\n\n  return '// kept';  // trailing kept\n}\n",
       "function f() {\nreturn '// kept';  // trailing kept\n}\n"},
      {"app.js", "a = 1\n  + 2\nb()", "a = 1\n+ 2\nb()"},
      {"app.js", "/* kept: scripts lose only line comments */\nx()\n",
       "/* kept: scripts lose only line comments */\nx()\n"},
      {"app.css", "/* head\n   more */\n:root {\n  --a: #fff;\n}\n  /* one */\n.b { color: red; }\n",
       ":root {\n--a: #fff;\n}\n.b { color: red; }\n"},
      {"app.css", "/* a */ .x { top: 0; }\n.y {\n\t/* b\n */ left: 0;\n}\n", ".x { top: 0; }\n.y {\nleft: 0;\n}\n"},
      {"index.html", "<p>\n  // text\n</p>\n", "<p>\n  // text\n</p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompactText(c.path, c.text), c.want) << c.text;
}

TEST(ServeStatic, ScriptsAndSheetsCompacted) {
  const unsigned char script[] = "// what it does\n  go();\n";
  const unsigned char sheet[] = "/* roles */\n  a { b: c; }\n";
  const EmbeddedFile files[] = {{"index.html", kPage, sizeof kPage - 1},
                                {"app.js", script, sizeof script - 1},
                                {"app.css", sheet, sizeof sheet - 1}};
  auto tree = WebTree::Open(files);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->Find("app.js")->bytes, "go();\n");
  EXPECT_EQ(tree->Find("app.css")->bytes, "a { b: c; }\n");
  EXPECT_EQ(tree->Find("index.html")->bytes, "<!doctype html>");
}

}  // namespace
}  // namespace dormel::server
