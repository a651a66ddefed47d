#include "sim/base/sha256.hpp"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"

namespace dustwick::sim {

namespace {

std::string hexDigest(sha256_ctx& context) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xf];
  }
  return hex;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return hexDigest(context);
}

// Hashed in chunks: an occupancy grid's image may be far larger than anything worth holding in
// memory, and every byte of the file that was run must count.
std::string fileSha256(const std::string& path) {
  auto error = [&](const std::string& what) { return InputError{validUtf8(path) + ": " + what}; };
  std::ifstream in{path, std::ios::binary};
  if (!in) throw error(std::string{"cannot open: "} + std::strerror(errno));
  sha256_ctx context;
  sha256_init(&context);
  char chunk[1 << 16];
  while (in) {
    in.read(chunk, sizeof chunk);
    if (in.bad()) throw error(std::string{"cannot read: "} + std::strerror(errno));
    sha256_update(&context, static_cast<std::size_t>(in.gcount()),
                  reinterpret_cast<const std::uint8_t*>(chunk));
  }
  return hexDigest(context);
}

}  // namespace dustwick::sim
