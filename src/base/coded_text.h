#pragma once

// A text of the program for its user: the English words, with a stable code and the values they
// were made from, so that a page can word the same thing in another language.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace dormel::base {

struct CodedText {
  std::string code;
  std::vector<std::string> values;
  std::string text;
};

// The words `format` makes of `args`, coded: each argument becomes one value, as "{}" writes it.
template <class... Args>
CodedText Coded(std::string_view code, fmt::format_string<Args...> format, Args&&... args) {
  return CodedText{
      std::string(code), {fmt::format("{}", args)...}, fmt::vformat(format, fmt::make_format_args(args...))};
}

}  // namespace dormel::base
