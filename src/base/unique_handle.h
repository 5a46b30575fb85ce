#pragma once

// Sole ownership of the operating system's handles: file descriptors, Windows file and CNG handles.

#include <utility>

namespace dormel::base {

// Sole owner of a system handle: closes it when it goes. `Traits` names the handle type, the
// value that stands for no handle and how one is closed:
//   struct Traits { using Handle = …; static Handle None(); static void Close(Handle); };
template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle h) : h_(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle Get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::None(); }

  // Closes the handle held, if any, and takes `h`.
  void Reset(Handle h = Traits::None()) {
    if (*this) Traits::Close(h_);
    h_ = h;
  }
  // Closes the handle held and hands out the place where a call that opens one stores it.
  Handle* Put() {
    Reset();
    return &h_;
  }
  Handle Release() { return std::exchange(h_, Traits::None()); }

 private:
  Handle h_ = Traits::None();
};

}  // namespace dormel::base
