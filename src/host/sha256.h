// SHA-256 of a byte string, for the run log's digest of a key's steps: a record
// tells whether the steps that ran were the ones expected without showing them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fkmenu::host {

std::array<uint8_t, 32> Sha256(std::string_view bytes);
// The digest in lower-case hex, its first `hexDigits` digits (all 64 by default).
std::string Sha256Hex(std::string_view bytes, size_t hexDigits = 64);

}  // namespace fkmenu::host
