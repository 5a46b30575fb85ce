/*
 * Hashes the data with one OpenSSL call and writes each digest byte as two hexadecimal digits, 64
 * characters for the 32 bytes of SHA-256; a failed call becomes an error result.
 */
#ifdef _WIN32
#error "POSIX only; Windows builds sha256_windows.cc"
#endif

#include <fmt/format.h>
#include <openssl/evp.h>

#include "ingest/internal/sha256.h"

namespace dormel::ingest {

base::Result<std::string> Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    return base::Fail("cannot compute checksum: OpenSSL refused SHA-256");
  }
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace dormel::ingest
