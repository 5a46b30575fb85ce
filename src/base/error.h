#pragma once

// Errors as values: Error, Result<T> (a value or an Error), the helpers that make and wrap them,
// and DORMEL_TRY, which hands an error up to the caller.

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_text.h"
#include "base/internal/try.h"

namespace dormel::base {

// An English message for the user or the event log, optionally wrapping the error it came from.
// A coded error also carries its message's code and values (see CodedText).
struct Error {
  std::string message;
  std::shared_ptr<const Error> inner;
  std::string code;
  std::vector<std::string> values;
};

// A value or the error that kept it from being made; Result<void> for an operation that gives
// nothing back.
template <class T>
using Result = std::expected<T, Error>;

inline Error MakeError(std::string message) { return Error{std::move(message), nullptr, {}, {}}; }

// The message is `prefix` followed by the inner message; the inner error stays attached.
inline Error Wrap(std::string prefix, Error inner) {
  auto held = std::make_shared<const Error>(std::move(inner));
  return Error{std::move(prefix) + held->message, held, {}, {}};
}

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(MakeError(std::move(message))); }

inline std::unexpected<Error> Fail(CodedText text) {
  return std::unexpected(Error{std::move(text.text), nullptr, std::move(text.code), std::move(text.values)});
}

// The outermost coded error of `e` and the errors it wraps; null when none is coded.
inline const Error* FirstCoded(const Error& e) {
  for (const Error* at = &e; at; at = at->inner.get()) {
    if (!at->code.empty()) return at;
  }
  return nullptr;
}

inline Result<void> Ok() { return {}; }

// `r` as it is, or with its error wrapped with `prefix` (see Wrap).
template <class T>
Result<T> WrapError(std::string prefix, Result<T> r) {
  if (!r) return std::unexpected(Wrap(std::move(prefix), std::move(r.error())));
  return r;
}

}  // namespace dormel::base

// Evaluates `expr`, a base::Result. On failure the enclosing function returns its error at once;
// otherwise the macro stands for the value (nothing for Result<void>):
//   std::string text = DORMEL_TRY(ReadWholeFile(path));
// A GNU statement expression, which GCC and Clang both compile.
#define DORMEL_TRY(expr)                                                              \
  ({                                                                                  \
    auto dormelTryResult = (expr);                                                    \
    if (!dormelTryResult) return std::unexpected(std::move(dormelTryResult.error())); \
    ::dormel::base::TakeValue(dormelTryResult);                                       \
  })
