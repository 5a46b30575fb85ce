#pragma once

// What DORMEL_TRY (base/error.h) stands for once the result has a value.

#include <expected>
#include <utility>

namespace dormel::base {

template <class T, class E>
T TakeValue(std::expected<T, E>& r) {
  return std::move(*r);
}
template <class E>
void TakeValue(std::expected<void, E>&) {}

}  // namespace dormel::base
