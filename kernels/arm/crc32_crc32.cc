// The CRC32-instruction kernel of crc32_update: ARMv8's CRC32X takes 8
// bytes of the message into the CRC register, for the gzip polynomial that
// yEnc and zlib use; CRC32W, CRC32H and CRC32B take the last few bytes.
#if defined(__aarch64__)

#include "kernels/arm/crc32.h"

#include <arm_acle.h>

#include <cstring>

#include "kernels/arm/features.h"

namespace kernels::arm {
namespace {

__attribute__((always_inline)) inline std::uint64_t load_64(
    const unsigned char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

// The register holds the CRC inverted, as zlib's does.
__attribute__((target(KERNELS_ARM_CRC_CRC32))) std::uint32_t crc32_crc32(
    std::uint32_t crc, const unsigned char* data, std::size_t size) {
  std::uint32_t c = ~crc;
  for (; size >= 32; data += 32, size -= 32) {
    c = __crc32d(c, load_64(data));
    c = __crc32d(c, load_64(data + 8));
    c = __crc32d(c, load_64(data + 16));
    c = __crc32d(c, load_64(data + 24));
  }
  for (; size >= 8; data += 8, size -= 8) c = __crc32d(c, load_64(data));
  if ((size & 4u) != 0) {
    std::uint32_t word = 0;
    std::memcpy(&word, data, sizeof word);
    c = __crc32w(c, word);
    data += 4;
  }
  if ((size & 2u) != 0) {
    std::uint16_t half = 0;
    std::memcpy(&half, data, sizeof half);
    c = __crc32h(c, half);
    data += 2;
  }
  if ((size & 1u) != 0) c = __crc32b(c, *data);
  return ~c;
}

}  // namespace kernels::arm

#endif  // defined(__aarch64__)
