#include "app/tray.h"

#include <utility>

#include "base/bytes.h"

namespace dormel::app {

using base::LittleEndian;

bool ClickHub::Raise(int item) {
  std::lock_guard lock(mu_);
  if (!waiting_ || closed_ || handed_) return false;
  handed_ = item;
  cv_.notify_all();
  return true;
}

std::optional<int> ClickHub::Wait() {
  std::unique_lock lock(mu_);
  waiting_ = true;
  cv_.wait(lock, [&] { return closed_ || handed_.has_value(); });
  waiting_ = false;
  if (closed_) return std::nullopt;
  return std::exchange(handed_, std::nullopt);
}

void ClickHub::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::vector<IcoImage> IcoImages(std::span<const unsigned char> ico) {
  // ICONDIR: reserved 0, type 1, count; then one 16-byte entry per image.
  constexpr size_t kHeader = 6, kEntry = 16;
  if (ico.size() < kHeader || LittleEndian<uint16_t>(ico, 0) != 0 || LittleEndian<uint16_t>(ico, 2) != 1) return {};
  size_t count = LittleEndian<uint16_t>(ico, 4);
  if (count == 0 || ico.size() < kHeader + count * kEntry) return {};
  std::vector<IcoImage> out;
  for (size_t i = 0; i < count; ++i) {
    size_t e = kHeader + i * kEntry;
    int width = ico[e] == 0 ? 256 : ico[e];
    size_t length = LittleEndian<uint32_t>(ico, e + 8), offset = LittleEndian<uint32_t>(ico, e + 12);
    if (length == 0 || offset > ico.size() || length > ico.size() - offset) return {};
    out.push_back(IcoImage{width, ico.subspan(offset, length)});
  }
  return out;
}

std::optional<IcoImage> PickIcoImage(std::span<const unsigned char> ico, int size) {
  std::optional<IcoImage> best;
  for (const IcoImage& img : IcoImages(ico)) {
    bool better;
    if (!best) {
      better = true;
    } else if (img.size >= size) {
      better = best->size < size || img.size < best->size;
    } else {
      better = best->size < size && img.size > best->size;
    }
    if (better) best = img;
  }
  return best;
}

}  // namespace dormel::app
