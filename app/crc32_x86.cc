// The x86 kernels of crc32_update: the message folded 128 bits (PCLMULQDQ)
// or 512 bits (VPCLMULQDQ) at a time by carry-less multiplication by
// x^n mod P, as Intel's "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction" describes, in the bit-reflected form of the gzip
// CRC. The last folded 16 bytes and what is left after them go to zlib,
// whose CRC of them from an all-zero register is the CRC of everything.
#if defined(__x86_64__)

#include "app/crc32_x86.h"

#include <immintrin.h>
#include <zlib.h>

namespace app::x86 {
namespace {

constexpr FoldConstants kFold128 = fold_constants(128);
constexpr FoldConstants kFold512 = fold_constants(512);
constexpr FoldConstants kFold2048 = fold_constants(2048);
constexpr std::uint64_t kFold64 = fold_constant(64);

// zlib's CRC over at most a few KiB at a time, as its size is 32 bits wide:
// crc32_z, bound as the tool starts (see crc32.cc).
std::uint32_t crc32_zlib(std::uint32_t crc, const unsigned char* data,
                         std::size_t size) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, data, static_cast<unsigned>(size)));
}

// The CRC of what a folded lane stands for, then of the rest: the lane
// holds the message's remainder with the CRC's start in it. Its halves are
// folded into 64 bits, those into 32 bits and a 32-bit carry, and Barrett's
// reduction takes the remainder of that by P; zlib takes the rest, fewer
// than 16 bytes, which a caller that can avoids.
__attribute__((target("sse4.1,pclmul"))) std::uint32_t finish(
    __m128i folded, const unsigned char* rest, std::size_t size) {
  const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i by_128 = _mm_set_epi64x(static_cast<long long>(kFold128.last),
                                        static_cast<long long>(kFold128.first));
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

__attribute__((target("sse4.1,pclmul"), always_inline)) inline __m128i fold_128(
    __m128i lane, __m128i constants, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                    _mm_clmulepi64_si128(lane, constants, 0x11)),
      next);
}

__attribute__((target("sse4.1"), always_inline)) inline __m128i load_128(
    const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// zlib's CRC for the pieces too small to fold.
constexpr std::size_t kLeastPclmul = 64;
constexpr std::size_t kLeastVpclmul = 256;

}  // namespace

bool has_pclmul() {
  return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("pclmul");
}

// Four lanes 512 bits apart, folded forward until fewer than four remain.
__attribute__((target("sse4.1,pclmul"))) std::uint32_t crc32_pclmul(
    std::uint32_t crc, const unsigned char* data, std::size_t size) {
  if (size < kLeastPclmul) return crc32_zlib(crc, data, size);
  const __m128i by_512 = _mm_set_epi64x(static_cast<long long>(kFold512.last),
                                        static_cast<long long>(kFold512.first));
  const __m128i by_128 = _mm_set_epi64x(static_cast<long long>(kFold128.last),
                                        static_cast<long long>(kFold128.first));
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

#if DOT_MEND_WIDE_VECTORS

namespace {

__attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq"),
               always_inline)) inline __m512i
fold_512(__m512i lanes, __m512i constants, __m512i next) {
  return _mm512_ternarylogic_epi64(
      _mm512_clmulepi64_epi128(lanes, constants, 0x00),
      _mm512_clmulepi64_epi128(lanes, constants, 0x11), next, 0x96);
}

__attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq"),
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

bool has_vpclmul() {
  return has_pclmul() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
}

// Four registers of four lanes, 2048 bits apart, folded forward; then one
// register, 512 bits at a time; then its lanes into one.
__attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq,sse4.1,pclmul")))
std::uint32_t
crc32_vpclmul(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  if (size < kLeastVpclmul) return crc32_pclmul(crc, data, size);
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
  const __m128i by_128 = _mm_set_epi64x(static_cast<long long>(kFold128.last),
                                        static_cast<long long>(kFold128.first));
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

#endif  // DOT_MEND_WIDE_VECTORS

}  // namespace app::x86

#endif  // defined(__x86_64__)
