#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace dormel::base {

// An English message for the user or the event log, optionally wrapping the error it came from.
struct Error {
  std::string message;
  std::shared_ptr<const Error> inner;

  const std::string& Message() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline Error MakeError(std::string message) { return Error{std::move(message), nullptr}; }

// The message is `prefix` followed by the inner message; the inner error stays attached.
inline Error Wrap(std::string prefix, Error inner) {
  auto held = std::make_shared<const Error>(std::move(inner));
  return Error{std::move(prefix) + held->message, held};
}

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(MakeError(std::move(message)));
}

inline Status Ok() { return {}; }

}  // namespace dormel::base
