#include "ingest/internal/xml.h"

#include <fmt/format.h>

#include <new>

namespace dormel::ingest {

namespace {

// Checks, without building anything, that parsing `s` stays within the depth and memory limits.
// Markup is skipped the way the parser skips it, so the depth seen here is never below the
// parser's.
base::Result<void> CheckShape(std::string_view s) {
  size_t depth = 0, nodes = 0, attributes = 0;
  size_t i = s.find('<');
  auto skipPast = [&](size_t from, std::string_view close) {
    size_t end = s.find(close, from);
    return end == std::string_view::npos ? s.size() : end + close.size();
  };
  while (i < s.size()) {
    std::string_view rest = s.substr(i);
    if (rest.starts_with("<!DOCTYPE")) {
      return base::Fail("document type declarations are not allowed");
    } else if (rest.starts_with("<!--")) {
      i = skipPast(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      ++nodes;
      i = skipPast(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skipPast(i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i = skipPast(i + 2, ">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      i = skipPast(i + 2, ">");
    } else {
      nodes += 2;  // the element and the character data that may follow it
      char quote = 0;
      size_t j = i + 1;
      for (; j < s.size() && (quote || s[j] != '>'); ++j) {
        if (quote) {
          if (s[j] == quote) quote = 0;
        } else if (s[j] == '"' || s[j] == '\'') {
          quote = s[j];
        } else if (s[j] == '=') {
          ++attributes;
        }
      }
      bool empty = j < s.size() && s[j - 1] == '/';
      if (!empty && ++depth > kMaxXmlDepth) {
        return base::Fail(fmt::format("elements nested deeper than {} levels", kMaxXmlDepth));
      }
      i = j + 1;
    }
    i = s.find('<', i);
  }
  if (nodes * sizeof(XmlNode) + attributes * sizeof(rapidxml::xml_attribute<char>) > kMaxXmlTreeBytes) {
    return base::Fail("too many XML elements");
  }
  return base::Ok();
}

}  // namespace

base::Result<std::unique_ptr<XmlPart>> ParseXml(std::string text) {
  DORMEL_TRY(CheckShape(text));
  auto part = std::make_unique<XmlPart>();
  part->text = std::move(text);
  try {
    part->doc.parse<rapidxml::parse_validate_closing_tags>(part->text.data());
  } catch (const rapidxml::parse_error& e) {
    size_t at = static_cast<size_t>(e.where<char>() - part->text.data());
    return base::Fail(fmt::format("XML syntax error at byte {}: {}", at, e.what()));
  } catch (const std::bad_alloc&) {
    return base::Fail("out of memory while reading XML");
  }
  return part;
}

const XmlNode* Root(const XmlPart& part) {
  for (const XmlNode* n = part.doc.first_node(); n; n = n->next_sibling()) {
    if (n->type() == rapidxml::node_element) return n;
  }
  return nullptr;
}

std::string_view LocalName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const XmlNode* Child(const XmlNode* node, std::string_view localName) {
  for (const XmlNode* c = node->first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element && LocalName({c->name(), c->name_size()}) == localName) {
      return c;
    }
  }
  return nullptr;
}

const XmlNode* NextSame(const XmlNode* node) {
  std::string_view name = LocalName({node->name(), node->name_size()});
  for (const XmlNode* c = node->next_sibling(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element && LocalName({c->name(), c->name_size()}) == name) {
      return c;
    }
  }
  return nullptr;
}

namespace {

const rapidxml::xml_attribute<char>* FindAttr(const XmlNode* node, std::string_view localName) {
  for (auto* a = node->first_attribute(); a; a = a->next_attribute()) {
    if (LocalName({a->name(), a->name_size()}) == localName) return a;
  }
  return nullptr;
}

}  // namespace

std::string_view Attr(const XmlNode* node, std::string_view localName) {
  auto* a = FindAttr(node, localName);
  return a ? std::string_view(a->value(), a->value_size()) : std::string_view();
}

bool HasAttr(const XmlNode* node, std::string_view localName) { return FindAttr(node, localName) != nullptr; }

std::string Text(const XmlNode* node) {
  std::string out;
  for (const XmlNode* c = node->first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata) {
      out.append(c->value(), c->value_size());
    }
  }
  return out;
}

}  // namespace dormel::ingest
