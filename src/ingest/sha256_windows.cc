/*
 * Computes a SHA-256 digest through CNG: it opens the provider, creates a hash, feeds the data in
 * pieces and finishes into a fixed array that is then written as hexadecimal. One flag carries
 * success from step to step, so after a failure the remaining calls are skipped and a single error
 * is returned.
 */
#ifndef _WIN32
#error "Windows only; other builds use sha256_posix.cc"
#endif

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/unique_handle.h"
#include "ingest/internal/sha256.h"

namespace dormel::ingest {

namespace {

// Success and informational codes are zero or positive; warnings and errors are negative.
bool Ok(NTSTATUS status) { return status >= 0; }

struct AlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { BCryptCloseAlgorithmProvider(h, 0); }
};

struct HashTraits {
  using Handle = BCRYPT_HASH_HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle h) { BCryptDestroyHash(h); }
};

}  // namespace

base::Result<std::string> Sha256Hex(std::string_view data) {
  // Declared in this order, the hash goes before the provider it came from.
  base::UniqueHandle<AlgorithmTraits> alg;
  base::UniqueHandle<HashTraits> hash;
  std::array<unsigned char, 32> digest{};
  bool ok = Ok(BCryptOpenAlgorithmProvider(alg.Put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            Ok(BCryptCreateHash(alg.Get(), hash.Put(), nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes at most 4 GiB - 1 bytes per call.
  for (size_t at = 0; ok && at < data.size();) {
    // Pieces of at most 1 GiB keep the cast to ULONG exact. Empty data skips the loop and yields
    // the digest of no bytes.
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - at, 1u << 30));
    // The parameter is not const, though the call just reads the input.
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + at));
    ok = Ok(BCryptHashData(hash.Get(), bytes, chunk, 0));
    at += chunk;
  }
  // The length passed must equal the digest length, 32 bytes for SHA-256, or the call fails.
  ok = ok && Ok(BCryptFinishHash(hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
  if (!ok) return base::Fail("cannot compute checksum: CNG refused SHA-256");
  std::string hex;
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace dormel::ingest
