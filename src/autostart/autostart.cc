#include "autostart/autostart.h"

#include "base/fileio.h"

#include <filesystem>
#include <system_error>

namespace dormel::autostart {

bool Enabled() {
  auto path = LnkPath();
  if (!path) return false;
  std::error_code ec;
  auto st = std::filesystem::status(base::PathOf(*path), ec);
  return !ec && std::filesystem::exists(st);
}

base::Result<bool> Reconcile(bool wanted) {
  bool present = Enabled();
  if (wanted) {
    // Written again when present, so that it follows the program to where it now lives.
    DORMEL_TRY(Enable());
    return !present;
  }
  if (!present) return false;
  DORMEL_TRY(Disable());
  return true;
}

}  // namespace dormel::autostart
