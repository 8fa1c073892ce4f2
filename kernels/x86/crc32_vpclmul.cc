// The VPCLMULQDQ kernel of crc32_update on 512-bit registers: the fold of
// crc32_pclmul.cc, four lanes of 128 bits to a register. Its functions
// carry their own instruction set, so the file builds for any x86-64; the
// table leaves it out without DOT_MEND_WIDE_VECTORS.
#if defined(__x86_64__) && DOT_MEND_WIDE_VECTORS

#include <immintrin.h>

#include "kernels/x86/crc32.h"
#include "kernels/x86/fold.h"

namespace kernels::x86 {

namespace {

constexpr FoldConstants kFold512 = fold_constants(512);
constexpr FoldConstants kFold2048 = fold_constants(2048);
// The PCLMULQDQ kernel's, for the pieces too small to fold here.
constexpr std::size_t kLeast = 256;

__attribute__((target(KERNELS_X86_CRC_VPCLMUL512),
               always_inline)) inline __m512i
fold_512(__m512i lanes, __m512i constants, __m512i next) {
  return _mm512_ternarylogic_epi64(
      _mm512_clmulepi64_epi128(lanes, constants, 0x00),
      _mm512_clmulepi64_epi128(lanes, constants, 0x11), next, 0x96);
}

__attribute__((target(KERNELS_X86_CRC_VPCLMUL512),
               always_inline)) inline __m512i
constants_512(FoldConstants constants) {
  return _mm512_set_epi64(static_cast<long long>(constants.last),
                          static_cast<long long>(constants.first),
                          static_cast<long long>(constants.last),
                          static_cast<long long>(constants.first),
                          static_cast<long long>(constants.last),
                          static_cast<long long>(constants.first),
                          static_cast<long long>(constants.last),
                          static_cast<long long>(constants.first));
}

}  // namespace

// Four registers of four lanes, 2048 bits apart, folded forward; then one
// register, 512 bits at a time; then its lanes into one.
__attribute__((target(KERNELS_X86_CRC_VPCLMUL512))) std::uint32_t
crc32_vpclmul512(std::uint32_t crc, const unsigned char* data,
                 std::size_t size) {
  if (size < kLeast) return crc32_pclmul(crc, data, size);
  const __m512i by_2048 = constants_512(kFold2048);
  const __m512i by_512 = constants_512(kFold512);
  __m512i z0 = _mm512_xor_si512(
      _mm512_loadu_si512(data),
      _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m512i z1 = _mm512_loadu_si512(data + 64);
  __m512i z2 = _mm512_loadu_si512(data + 128);
  __m512i z3 = _mm512_loadu_si512(data + 192);
  data += 256;
  size -= 256;
  for (; size >= 256; data += 256, size -= 256) {
    z0 = fold_512(z0, by_2048, _mm512_loadu_si512(data));
    z1 = fold_512(z1, by_2048, _mm512_loadu_si512(data + 64));
    z2 = fold_512(z2, by_2048, _mm512_loadu_si512(data + 128));
    z3 = fold_512(z3, by_2048, _mm512_loadu_si512(data + 192));
  }
  __m512i z =
      fold_512(fold_512(fold_512(z0, by_512, z1), by_512, z2), by_512, z3);
  for (; size >= 64; data += 64, size -= 64) {
    z = fold_512(z, by_512, _mm512_loadu_si512(data));
  }
  const __m128i by_128 = constants_128(kFold128);
  // The zero-masked extract: g++ 12 warns that the plain one's undefined
  // start may be used.
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xf, z, 0);
  x = fold_128(x, by_128, _mm512_maskz_extracti32x4_epi32(0xf, z, 1));
  x = fold_128(x, by_128, _mm512_maskz_extracti32x4_epi32(0xf, z, 2));
  x = fold_128(x, by_128, _mm512_maskz_extracti32x4_epi32(0xf, z, 3));
  for (; size >= 16; data += 16, size -= 16) {
    x = fold_128(x, by_128, load_128(data));
  }
  return finish(x, data, size);
}

}  // namespace kernels::x86

#endif  // defined(__x86_64__) && DOT_MEND_WIDE_VECTORS
