#pragma once

// An error given as the reason in a coded text's values, so that a page can word both.

#include <string>

#include "base/coded_text.h"
#include "base/error.h"

namespace dormel::base {

// Adds to `text`'s values the error's code and values, or "" and its message when it has no code.
inline void AddReason(CodedText& text, const Error& e) {
  const Error* coded = FirstCoded(e);
  text.values.push_back(coded ? coded->code : std::string());
  if (coded) text.values.insert(text.values.end(), coded->values.begin(), coded->values.end());
  if (!coded) text.values.push_back(e.message);
}

}  // namespace dormel::base
