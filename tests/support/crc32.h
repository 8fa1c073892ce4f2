// The CRC-32 of yEnc (and zlib and PNG), bit by bit: the tests' own, apart
// from the one the tool takes from zlib.
#pragma once

#include <cstdint>
#include <string_view>

namespace testing_crc {

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

}  // namespace testing_crc
