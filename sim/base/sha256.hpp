#pragma once

#include <string>
#include <string_view>

namespace dustwick::sim {

// What a run was made from, by content: a recorded run is repeated only on the same bytes, and
// batches are compared only when their dust images are the same.

// The SHA-256 of `bytes`, as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// The SHA-256 of the file at `path`; InputError if it cannot be read.
std::string fileSha256(const std::string& path);

}  // namespace dustwick::sim
