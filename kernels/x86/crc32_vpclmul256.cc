// The VPCLMULQDQ kernel of crc32_update on 256-bit registers, for the CPUs
// that have VPCLMULQDQ without AVX-512: the fold of crc32_pclmul.cc, two
// lanes of 128 bits to a register. Its functions carry their own
// instruction set, so the file builds for any x86-64.
#if defined(__x86_64__)

#include <immintrin.h>

#include "kernels/x86/crc32.h"
#include "kernels/x86/fold.h"

namespace kernels::x86 {
namespace {

constexpr FoldConstants kFold256 = fold_constants(256);
constexpr FoldConstants kFold1024 = fold_constants(1024);
// The PCLMULQDQ kernel's, for the pieces too small to fold here.
constexpr std::size_t kLeast = 128;

__attribute__((target(KERNELS_X86_CRC_VPCLMUL256),
               always_inline)) inline __m256i
fold_256(__m256i lanes, __m256i constants, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes, constants, 0x00),
                       _mm256_clmulepi64_epi128(lanes, constants, 0x11)),
      next);
}

__attribute__((target(KERNELS_X86_CRC_VPCLMUL256),
               always_inline)) inline __m256i
constants_256(FoldConstants constants) {
  return _mm256_set_epi64x(static_cast<long long>(constants.last),
                           static_cast<long long>(constants.first),
                           static_cast<long long>(constants.last),
                           static_cast<long long>(constants.first));
}

__attribute__((target(KERNELS_X86_CRC_VPCLMUL256),
               always_inline)) inline __m256i
load_256(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

}  // namespace

// Four registers of two lanes, 1024 bits apart, folded forward; then one
// register, 256 bits at a time; then its lanes into one.
__attribute__((target(KERNELS_X86_CRC_VPCLMUL256))) std::uint32_t
crc32_vpclmul256(std::uint32_t crc, const unsigned char* data,
                 std::size_t size) {
  if (size < kLeast) return crc32_pclmul(crc, data, size);
  const __m256i by_1024 = constants_256(kFold1024);
  const __m256i by_256 = constants_256(kFold256);
  __m256i y0 = _mm256_xor_si256(
      load_256(data),
      _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m256i y1 = load_256(data + 32);
  __m256i y2 = load_256(data + 64);
  __m256i y3 = load_256(data + 96);
  data += 128;
  size -= 128;
  for (; size >= 128; data += 128, size -= 128) {
    y0 = fold_256(y0, by_1024, load_256(data));
    y1 = fold_256(y1, by_1024, load_256(data + 32));
    y2 = fold_256(y2, by_1024, load_256(data + 64));
    y3 = fold_256(y3, by_1024, load_256(data + 96));
  }
  __m256i y =
      fold_256(fold_256(fold_256(y0, by_256, y1), by_256, y2), by_256, y3);
  for (; size >= 32; data += 32, size -= 32) {
    y = fold_256(y, by_256, load_256(data));
  }
  __m128i x = fold_128(_mm256_castsi256_si128(y), constants_128(kFold128),
                       _mm256_extracti128_si256(y, 1));
  for (; size >= 16; data += 16, size -= 16) {
    x = fold_128(x, constants_128(kFold128), load_128(data));
  }
  return finish(x, data, size);
}

}  // namespace kernels::x86

#endif  // defined(__x86_64__)
