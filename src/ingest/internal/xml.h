#pragma once

#include <rapidxml/rapidxml.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dormel::ingest {

// Nesting deeper than this is refused: the parser recurses once per level.
inline constexpr size_t kMaxXmlDepth = 64;
// The most memory that the parsed tree of one part may take.
inline constexpr size_t kMaxXmlTreeBytes = 128 << 20;

using XmlNode = rapidxml::xml_node<char>;

// A parsed XML part: the tree points into the text it was parsed from.
struct XmlPart {
  std::string text;
  rapidxml::xml_document<char> doc;
};

// Parses one XML part of a workbook. Document type declarations are refused (packages never
// hold them), as are nesting and trees beyond the limits above.
base::Result<std::unique_ptr<XmlPart>> ParseXml(std::string text);

// The document's root element, or null.
const XmlNode* Root(const XmlPart& part);
// A name without its namespace prefix.
std::string_view LocalName(std::string_view name);
// The first element child of `node` with this local name, or null.
const XmlNode* Child(const XmlNode* node, std::string_view localName);
// The next element sibling with the same local name, or null.
const XmlNode* NextSame(const XmlNode* node);
// The value of the attribute with this local name; empty when it is missing.
std::string_view Attr(const XmlNode* node, std::string_view localName);
bool HasAttr(const XmlNode* node, std::string_view localName);
// The text held directly by an element: its character data and CDATA sections joined.
std::string Text(const XmlNode* node);

}  // namespace dormel::ingest
