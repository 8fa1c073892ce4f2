// The PCLMULQDQ kernel of crc32_update: the message folded 128 bits at a
// time by carry-less multiplication by
// x^n mod P, as Intel's "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction" describes, in the bit-reflected form of the gzip
// CRC. The last folded 16 bytes and what is left after them go to zlib,
// whose CRC of them from an all-zero register is the CRC of everything.
#if defined(__x86_64__)

#include <immintrin.h>
#include <zlib.h>

#include "kernels/x86/crc32.h"
#include "kernels/x86/fold.h"

namespace kernels::x86 {
namespace {

constexpr FoldConstants kFold512 = fold_constants(512);
constexpr std::uint64_t kFold64 = fold_constant(64);

// zlib's CRC over at most a few KiB at a time, as its size is 32 bits wide.
std::uint32_t crc32_zlib(std::uint32_t crc, const unsigned char* data,
                         std::size_t size) {
  return static_cast<std::uint32_t>(
      crc32(crc, data, static_cast<unsigned>(size)));
}

// zlib's CRC for the pieces too small to fold.
constexpr std::size_t kLeastPclmul = 64;

}  // namespace

// The CRC of what a folded lane stands for, then of the rest: the lane
// holds the message's remainder with the CRC's start in it. Its halves are
// folded into 64 bits, those into 32 bits and a 32-bit carry, and Barrett's
// reduction takes the remainder of that by P; zlib takes the rest, fewer
// than 16 bytes, which a caller that can avoids.
__attribute__((target(KERNELS_X86_CRC_PCLMUL))) std::uint32_t finish(
    __m128i folded, const unsigned char* rest, std::size_t size) {
  const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i by_128 = constants_128(kFold128);
  const __m128i by_64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
  // floor(x^64 / P) and P itself, bit-reflected, 33 bits each.
  const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(folded, by_128, 0x10),
                            _mm_srli_si128(folded, 8));
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low_32), by_64, 0));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low_32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), barrett, 0x00);
  const auto crc =
      ~static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
  return size == 0 ? crc : crc32_zlib(crc, rest, size);
}

// Four lanes 512 bits apart, folded forward until fewer than four remain.
__attribute__((target(KERNELS_X86_CRC_PCLMUL))) std::uint32_t crc32_pclmul(
    std::uint32_t crc, const unsigned char* data, std::size_t size) {
  if (size < kLeastPclmul) return crc32_zlib(crc, data, size);
  const __m128i by_512 = constants_128(kFold512);
  const __m128i by_128 = constants_128(kFold128);
  __m128i x0 =
      _mm_xor_si128(load_128(data), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = load_128(data + 16);
  __m128i x2 = load_128(data + 32);
  __m128i x3 = load_128(data + 48);
  data += 64;
  size -= 64;
  for (; size >= 64; data += 64, size -= 64) {
    x0 = fold_128(x0, by_512, load_128(data));
    x1 = fold_128(x1, by_512, load_128(data + 16));
    x2 = fold_128(x2, by_512, load_128(data + 32));
    x3 = fold_128(x3, by_512, load_128(data + 48));
  }
  __m128i x =
      fold_128(fold_128(fold_128(x0, by_128, x1), by_128, x2), by_128, x3);
  for (; size >= 16; data += 16, size -= 16) {
    x = fold_128(x, by_128, load_128(data));
  }
  return finish(x, data, size);
}

}  // namespace kernels::x86

#endif  // defined(__x86_64__)
